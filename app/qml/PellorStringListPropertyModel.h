#pragma once
// The entries of a string-list property as a QML list model.
#include "app/qml/PropertyListModel.h"

/** One row per entry of a string-list property; every change replaces all rows at once. */
class PellorStringListPropertyModel : public PropertyListModel
{
    Q_OBJECT

public:
    explicit PellorStringListPropertyModel(QObject* parent = nullptr);
    ~PellorStringListPropertyModel() override;

protected:
    void readRows(Property* property) override;
};
