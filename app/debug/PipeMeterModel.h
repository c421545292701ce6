#pragma once
// The table model over the property pipe meter.
#include <QAbstractItemModel>

class PropertyPipeMeter;

/**
    The meter's statistics as a flat table of three columns: the property path, then the
    meter's two message statistics of that path, one row per path. The meter is read at
    every access; a reset of the model is what makes views read it anew.
*/
class PipeMeterModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    /** meter is not owned; a null meter ends the program. */
    PipeMeterModel(PropertyPipeMeter* meter, QObject* parent);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    PropertyPipeMeter* m_meter;
};
