/*
 * Flattens a source tree into m_rows, the list of displayed nodes, while the items themselves keep
 * their children, shown or hidden. Source changes enter through onRowsInserted and onRowsRemoved,
 * which update both that list and the item tree below m_root. A toggle from QML enters through
 * onNodeStateChanged and touches only the list and the opened flag. Opening may ask the source for
 * more, and the answer comes back through onRowsInserted. Changes of the list are announced as
 * model resets, so indexes must be built anew after them.
 */
#include "browser/qml/PseudoTreeModel.h"

#include "browser/qml/QmlModelsLog.h"

PseudoTreeModel::PseudoTreeModel(QObject* parent)
    : QAbstractListModel(parent)
{
    // Queued connections and QVariant find the argument type of currentIndexChanged by this name.
    qRegisterMetaType<PseudoTreeModelItemPtr>("PseudoTreeModelItemPtr");
}

PseudoTreeModel::PseudoTreeModel(QAbstractItemModel* source, const QModelIndex& root, QObject* parent)
    : PseudoTreeModel(parent)
{
    m_source = source;
    if (m_source != nullptr)
        build(root);
}

PseudoTreeModel::~PseudoTreeModel() = default;

void PseudoTreeModel::setSourceModel(QAbstractItemModel* source)
{
    if (source == m_source)
        return;
    if (m_rows.isEmpty()) {
        release();
    } else {
        beginResetModel();
        release();
        endResetModel();
    }
    m_source = source;
    if (m_source != nullptr)
        build(QModelIndex());
    emit sourceModelChanged();
}

void PseudoTreeModel::build(const QModelIndex& root)
{
    // The root must exist before rows are fed in: the parent of top-level rows is an invalid
    // index, which findPseudoItem resolves to m_root. Its level of -1 gives those rows level 0.
    m_root = PseudoTreeModelItemPtr::create(m_source, root, -1);
    connect(m_source, &QAbstractItemModel::rowsInserted, this, &PseudoTreeModel::onRowsInserted);
    connect(m_source, &QAbstractItemModel::rowsRemoved, this, &PseudoTreeModel::onRowsRemoved);
    connect(m_source, &QAbstractItemModel::rowsMoved, this, &PseudoTreeModel::onRowsMoved);
    connect(m_source, &QAbstractItemModel::layoutChanged, this, &PseudoTreeModel::onLayoutChanged);
    connect(m_source, &QObject::destroyed, this, &PseudoTreeModel::onSourceDestroyed);
    const int topRows = m_source->rowCount(QModelIndex());
    // Rows the source already has are treated like rows just announced, so both take one path.
    if (topRows != 0)
        onRowsInserted(QModelIndex(), 0, topRows - 1);
}

void PseudoTreeModel::release()
{
    if (m_source != nullptr)
        disconnect(m_source, nullptr, this, nullptr);
    m_rows.clear();
    m_root.reset();
    m_source = nullptr;
}

void PseudoTreeModel::onSourceDestroyed()
{
    // The source is half gone already: its items must not read it again, whoever still holds them.
    beginResetModel();
    // Walks the item tree, so children hidden under closed rows are detached as well as the
    // displayed ones.
    if (m_root)
        m_root->detach();
    m_rows.clear();
    m_root.reset();
    m_source = nullptr;
    endResetModel();
    emit sourceModelChanged();
}

int PseudoTreeModel::rowCount(const QModelIndex& parent) const
{
    // Rows have no children of their own: the tree is in the levels.
    return parent.isValid() ? 0 : m_rows.size();
}

QVariant PseudoTreeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.parent().isValid() || index.row() >= m_rows.size())
        return QVariant();
    return m_rows.at(index.row())->data(role);
}

QHash<int, QByteArray> PseudoTreeModel::roleNames() const
{
    // These names replace the default ones instead of adding to them, so QML delegates find no
    // "display" here.
    static const QHash<int, QByteArray> names {
        {PseudoTreeModelItem::NameRole, "name"},
        {PseudoTreeModelItem::LevelRole, "level"},
        {PseudoTreeModelItem::OpenedRole, "opened"},
        {PseudoTreeModelItem::HasChildrenRole, "hasChildren"},
        {PseudoTreeModelItem::HighlightedRole, "highlighted"},
        {PseudoTreeModelItem::IconPathRole, "iconPath"},
    };
    return names;
}

void PseudoTreeModel::onNodeStateChanged(int nodePosition)
{
    if (nodePosition < 0 || nodePosition >= m_rows.size())
        return;
    const PseudoTreeModelItemPtr item = m_rows.at(nodePosition);
    // The flag flips before the rows change, because a source that fetches at once calls
    // onRowsInserted from inside openNode, and that shows new children only below an opened
    // parent.
    item->setOpened(!item->isOpened());
    if (item->isOpened())
        openNode(index(nodePosition));
    else
        closeNode(index(nodePosition));
    // Made only now because a reset may have come between; the row number still holds, as rows
    // come and go behind it. Without this signal a node with no children to show would not redraw
    // its opened state.
    const QModelIndex changed = index(nodePosition);
    emit dataChanged(changed, changed);
}

void PseudoTreeModel::onCurrentIndexChanged(int nodePosition)
{
    if (nodePosition < 0 || nodePosition >= m_rows.size())
        return;
    emit currentIndexChanged(m_rows.at(nodePosition));
}

void PseudoTreeModel::openNode(const QModelIndex& index)
{
    const int row = index.row();
    const PseudoTreeModelItemPtr item = m_rows.at(row);
    // Children learned before (a reopening, or rows that arrived while closed) show at once, with their
    // own opened sub-trees; what the source still holds back follows through onRowsInserted.
    QVector<PseudoTreeModelItemPtr> shown;
    item->childrenRecursive(shown);
    doInsertRows(row, shown);
    if (m_source != nullptr && m_source->canFetchMore(item->sourceIndex()))
        m_source->fetchMore(item->sourceIndex());
}

void PseudoTreeModel::closeNode(const QModelIndex& index)
{
    const int row = index.row();
    const int level = m_rows.at(row)->level();
    int end = row + 1;
    // Descendants are the unbroken run of deeper rows: closing row 0 of the levels 0, 1, 2, 1, 0
    // stops at row 4 and removes three rows. The items stay with their parents.
    while (end < m_rows.size() && m_rows.at(end)->level() > level)
        ++end;
    const int count = end - row - 1;
    if (count == 0)
        return;
    beginResetModel();
    m_rows.remove(row + 1, count);
    endResetModel();
}

bool PseudoTreeModel::doInsertRows(int row, const QVector<PseudoTreeModelItemPtr>& items)
{
    if (items.isEmpty())
        return false;
    beginResetModel();
    QVector<PseudoTreeModelItemPtr> rows;
    rows.reserve(m_rows.size() + items.size());
    // With row -1 the first part is empty and the items lead; with row 1 of four rows, two stay in
    // front and two follow.
    rows << m_rows.mid(0, row + 1) << items << m_rows.mid(row + 1);
    m_rows.swap(rows);
    endResetModel();
    return true;
}

bool PseudoTreeModel::findPseudoItem(const QModelIndex& sourceIndex, PseudoTreeModelItemPtr& item, int& row) const
{
    if (sourceIndex.isValid() && sourceIndex.model() != m_source)
        return false;
    // The root is tried first: rows just removed from the source hold invalid indexes too and
    // could otherwise be taken for a top-level parent.
    if (m_root && m_root->sourceIndex() == sourceIndex) {
        item = m_root;
        row = -1;
        return true;
    }
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i)->sourceIndex() == sourceIndex) {
            item = m_rows.at(i);
            row = i;
            return true;
        }
    }
    qCWarning(lcBrowserQmlModels) << "PseudoTreeModel::onRowsRemoved(). Can't find item with such index:"
                                  << sourceIndex;
    return false;
}

void PseudoTreeModel::onRowsInserted(const QModelIndex& parent, int first, int last)
{
    PseudoTreeModelItemPtr parentItem;
    int parentRow = -1;
    if (m_source == nullptr || first < 0 || last < first || !findPseudoItem(parent, parentItem, parentRow))
        return;
    QVector<PseudoTreeModelItemPtr> items;
    items.reserve(last - first + 1);
    for (int sourceRow = first; sourceRow <= last; ++sourceRow)
        items.append(
            PseudoTreeModelItemPtr::create(m_source, m_source->index(sourceRow, 0, parent), parentItem->level() + 1));
    if (parentItem == m_root || parentItem->isOpened()) {
        // Behind the displayed sub-trees of the children before the first new one, but never past the end
        // of the parent's own sub-tree.
        const int childLevel = parentItem->level() + 1;
        int position = parentRow + 1;
        int childrenBefore = 0;
        while (position < m_rows.size() && m_rows.at(position)->level() > parentItem->level()) {
            if (m_rows.at(position)->level() == childLevel) {
                // With the rows A(0), a1(1), x(2), a2(1), B(0) and first = 1 below A, a1 is
                // counted, x is passed over as deeper, and the loop stops at a2 in row 3, so the
                // new items land between x and a2.
                if (childrenBefore == first)
                    break;
                ++childrenBefore;
            }
            ++position;
        }
        doInsertRows(position - 1, items);
    }
    // A closed parent takes the items too, so that its next opening can show them.
    parentItem->insertRows(first, items);
}

void PseudoTreeModel::onRowsRemoved(const QModelIndex& parent, int first, int last)
{
    // The source has gone on: the removed rows and their descendants hold invalid indexes now.
    QVector<PseudoTreeModelItemPtr> remaining;
    remaining.reserve(m_rows.size());
    for (const PseudoTreeModelItemPtr& item : qAsConst(m_rows)) {
        if (item->sourceIndex().isValid())
            remaining.append(item);
    }
    PseudoTreeModelItemPtr parentItem;
    int parentRow = -1;
    if (!findPseudoItem(parent, parentItem, parentRow))
        return;
    beginResetModel();
    m_rows.swap(remaining);
    parentItem->removeRows(first, last - first + 1);
    endResetModel();
}

void PseudoTreeModel::onRowsMoved(const QModelIndex&, int, int, const QModelIndex&, int)
{
    qCCritical(lcBrowserQmlModels) << "PseudoTreeModel::onRowsMoved()";
}

void PseudoTreeModel::onLayoutChanged()
{
    emit layoutChanged();
}
