#pragma once
#include <QAbstractItemModel>
#include <QMetaType>
#include <QPersistentModelIndex>
#include <QSharedPointer>
#include <QVariant>
#include <QVector>

class PseudoTreeModelItem;

/** How rows of a PseudoTreeModel are handed around; also the type of its currentIndexChanged signal. */
using PseudoTreeModelItemPtr = QSharedPointer<PseudoTreeModelItem>;

/**
    One node of the tree a PseudoTreeModel shows flat: a persistent index into the source model, the depth
    of the node and whether it is opened. It knows only the children the source announced through
    rowsInserted, in source row order. Items are shared: a node lives while a row list, a parent or a
    signal argument holds it. Lives on the GUI thread, as its source model does.
*/
class PseudoTreeModelItem
{
public:
    /** The roles a PseudoTreeModel answers itself or names for QML; others go to the source as they are. */
    enum Role
    {
        NameRole = Qt::UserRole + 1,
        LevelRole,
        OpenedRole,
        HasChildrenRole,
        HighlightedRole,
        IconPathRole
    };

    /** A closed node without children over sourceIndex of model (not owned); -1 is the level of the root. */
    PseudoTreeModelItem(QAbstractItemModel* model, const QModelIndex& sourceIndex, int level);

    /** Inserts items into the children before the child at position, keeping their order. */
    void insertRows(int position, const QVector<PseudoTreeModelItemPtr>& items);
    /** Removes count children from first on; false, removing nothing, when they are not all there. */
    bool removeRows(int first, int count);
    /** Appends the displayed descendants in pre-order: each child, then the opened child's own. */
    void childrenRecursive(QVector<PseudoTreeModelItemPtr>& result) const;

    /** What the source says of the node's children, whether delivered or not. */
    bool hasChildren() const;
    /** The icon every row shows. */
    QVariant iconPath() const;
    /** The value of a role, as a PseudoTreeModel row shows it. */
    QVariant data(int role) const;

    const QPersistentModelIndex& sourceIndex() const { return m_sourceIndex; }
    const QVector<PseudoTreeModelItemPtr>& children() const { return m_children; }
    int level() const { return m_level; }
    bool isOpened() const { return m_opened; }
    void setOpened(bool opened) { m_opened = opened; }

    /** Forgets the source model here and in every descendant: the source is going away, so nothing may
        read it any more; the items then answer nothing. */
    void detach();

private:
    QAbstractItemModel* m_model;
    QPersistentModelIndex m_sourceIndex;
    QVector<PseudoTreeModelItemPtr> m_children;
    int m_level;
    bool m_opened = false;
};

Q_DECLARE_METATYPE(PseudoTreeModelItemPtr)
