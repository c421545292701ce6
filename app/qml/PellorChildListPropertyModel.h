#pragma once
// The names of a child list as a QML list model.
#include "app/qml/PropertyListModel.h"

#include <QStringList>

/**
    One row per child name of a child-list property. Views see single insertions and
    removals rather than a reset when children are added at the end or removed; any other
    change (renamed or reordered children) replaces the rows.
*/
class PellorChildListPropertyModel : public PropertyListModel
{
    Q_OBJECT

public:
    explicit PellorChildListPropertyModel(QObject* parent = nullptr);
    ~PellorChildListPropertyModel() override;

protected:
    void readRows(Property* property) override;

private:
    void follow(const QStringList& children);
};
