#pragma once
#include "browser/qml/PseudoTreeModelItem.h"

#include <QAbstractListModel>
#include <QHash>
#include <QVector>

/**
    A tree model shown to QML as a flat list: each row carries its depth ("level") and whether it is
    opened, so a ListView can draw an indented tree and open or close a node by its row number. The rows
    are the displayed nodes in pre-order: the top level always, and below every opened row its own
    displayed children. Opening a node fetches its children from the source when the source can fetch
    more; closing it hides its descendants, which keep their own opened state for the next opening.

    The source (not owned) delivers children on demand through canFetchMore/fetchMore and announces them
    with rowsInserted; children it never announces are never shown. A skin gives the source through the
    sourceModel property. Moves and layout changes of the source are not followed. GUI thread only.
*/
class PseudoTreeModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(QAbstractItemModel* sourceModel READ sourceModel WRITE setSourceModel NOTIFY sourceModelChanged)

public:
    /** An empty model without source. */
    explicit PseudoTreeModel(QObject* parent = nullptr);
    /** The tree of source (not owned) below root; only the source's top level (an invalid root) is followed. */
    PseudoTreeModel(QAbstractItemModel* source, const QModelIndex& root, QObject* parent);
    ~PseudoTreeModel() override;

    QAbstractItemModel* sourceModel() const { return m_source; }
    /** Shows the tree of another source's top level, every node closed; null shows nothing. */
    void setSourceModel(QAbstractItemModel* source);

    /** The number of displayed nodes; rows have no children. */
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

public slots:
    /** Opens a closed row or closes an opened one; nothing outside the rows. */
    void onNodeStateChanged(int nodePosition);
    /** Tells currentIndexChanged the item of a row; nothing outside the rows. */
    void onCurrentIndexChanged(int nodePosition);

    void onRowsInserted(const QModelIndex& parent, int first, int last);
    void onRowsRemoved(const QModelIndex& parent, int first, int last);
    void onRowsMoved(const QModelIndex& parent, int start, int end, const QModelIndex& destination, int row);
    void onLayoutChanged();

signals:
    void currentIndexChanged(PseudoTreeModelItemPtr currentItem);
    void sourceModelChanged();

private:
    void openNode(const QModelIndex& index);
    void closeNode(const QModelIndex& index);
    /** Inserts items into the rows after row (-1: at the top); false when there are none. */
    bool doInsertRows(int row, const QVector<PseudoTreeModelItemPtr>& items);
    /** The item of a source index and its row (-1 for the root); false, with a warning, when it is not listed. */
    bool findPseudoItem(const QModelIndex& sourceIndex, PseudoTreeModelItemPtr& item, int& row) const;

    void build(const QModelIndex& root);
    void release();
    void onSourceDestroyed();

    QVector<PseudoTreeModelItemPtr> m_rows;
    PseudoTreeModelItemPtr m_root;
    QAbstractItemModel* m_source = nullptr;
};
