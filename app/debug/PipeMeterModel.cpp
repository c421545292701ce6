/*
 * Presents the meter as a flat Qt model: views ask for row and column counts, build indexes from
 * them and fetch each cell from the meter through data(), with nothing cached here.
 */
#include "app/debug/PipeMeterModel.h"

#include "foundation/base/FatalError.h"
#include "foundation/state/PropertyPipeMeter.h"

PipeMeterModel::PipeMeterModel(PropertyPipeMeter* meter, QObject* parent)
    : QAbstractItemModel(parent)
    , m_meter(meter)
{
    if (m_meter == nullptr)
        Pellor::fatalError(QStringLiteral("PipeMeterModel::Dependency injection FAIL"));
}

QModelIndex PipeMeterModel::index(int row, int column, const QModelIndex&) const
{
    // No range test: the meter answers a row it does not have with an invalid value.
    return createIndex(row, column);
}

QModelIndex PipeMeterModel::parent(const QModelIndex&) const
{
    // An invalid parent marks the row as top level, which keeps the table flat.
    return QModelIndex();
}

int PipeMeterModel::rowCount(const QModelIndex&) const
{
    return m_meter != nullptr ? m_meter->rowCount() : 0;
}

int PipeMeterModel::columnCount(const QModelIndex&) const
{
    return 3;
}

QVariant PipeMeterModel::data(const QModelIndex& index, int role) const
{
    // Other roles, such as alignment or colour, get an empty value, so the view uses its defaults.
    if (role != Qt::DisplayRole || m_meter == nullptr)
        return QVariant();
    // The meter takes the column first and the row second, the reverse of index().
    return m_meter->entry(index.column(), index.row());
}
