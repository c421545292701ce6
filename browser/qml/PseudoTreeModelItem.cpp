/*
 * Holds a node's children and opened state and answers its roles: level, opened state, icon and
 * presence of children are settled here, other roles are passed to the source model. The flat
 * model adds and removes children as the source announces them and gathers the displayed ones
 * through childrenRecursive. After detach the model pointer is null, which hasChildren and data
 * test before reading.
 */
#include "browser/qml/PseudoTreeModelItem.h"

#include <algorithm>

PseudoTreeModelItem::PseudoTreeModelItem(QAbstractItemModel* model, const QModelIndex& sourceIndex, int level)
    : m_model(model)
    , m_sourceIndex(sourceIndex)
    , m_level(level)
{
}

void PseudoTreeModelItem::insertRows(int position, const QVector<PseudoTreeModelItemPtr>& items)
{
    // A position outside the list moves to the nearest end: 5 with two children becomes 2.
    position = std::clamp(position, 0, int(m_children.size()));
    // Opens the whole gap at once with null pointers, which the copy then fills, so later children
    // shift only once.
    m_children.insert(position, items.size(), PseudoTreeModelItemPtr());
    std::copy(items.begin(), items.end(), m_children.begin() + position);
}

bool PseudoTreeModelItem::removeRows(int first, int count)
{
    if (first < 0 || count < 0 || first + count > m_children.size())
        return false;
    m_children.remove(first, count);
    return true;
}

void PseudoTreeModelItem::childrenRecursive(QVector<PseudoTreeModelItemPtr>& result) const
{
    for (const PseudoTreeModelItemPtr& child : m_children) {
        result.append(child);
        if (child->isOpened())
            child->childrenRecursive(result);
    }
}

bool PseudoTreeModelItem::hasChildren() const
{
    return m_model != nullptr && m_model->hasChildren(m_sourceIndex);
}

QVariant PseudoTreeModelItem::iconPath() const
{
    return QStringLiteral("image://browser/directory");
}

QVariant PseudoTreeModelItem::data(int role) const
{
    switch (role) {
    case LevelRole: return m_level;
    case OpenedRole: return m_opened;
    case HasChildrenRole: return hasChildren();
    case IconPathRole: return iconPath();
    default:
        // The name, the highlight and every role a skin asks for by number are the source's.
        if (m_model == nullptr)
            return QVariant();
        return m_model->data(m_sourceIndex, role);
    }
}

void PseudoTreeModelItem::detach()
{
    m_model = nullptr;
    for (const PseudoTreeModelItemPtr& child : m_children)
        child->detach();
}
