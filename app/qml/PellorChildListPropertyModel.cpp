#include "app/qml/PellorChildListPropertyModel.h"

#include "foundation/translators/ChildListTranslator.h"

PellorChildListPropertyModel::PellorChildListPropertyModel(QObject* parent)
    : PropertyListModel(parent)
{
}

PellorChildListPropertyModel::~PellorChildListPropertyModel() = default;

void PellorChildListPropertyModel::readRows(Property* property)
{
    if (auto* list = qobject_cast<ChildListTranslator*>(property->translator()))
        follow(list->children());
}

void PellorChildListPropertyModel::follow(const QStringList& children)
{
    const QStringList rows = stringList();
    if (rows == children)
        return;
    if (rows.isEmpty() || children.isEmpty()) {
        setStringList(children);
        return;
    }
    if (children.size() > rows.size() && children.mid(0, rows.size()) == rows) {
        // Children added at the end: only the new rows are inserted.
        const int first = rows.size();
        insertRows(first, children.size() - first);
        for (int i = first; i < children.size(); ++i)
            setData(index(i), children.at(i), Qt::DisplayRole);
        return;
    }
    if (children.size() < rows.size()) {
        // Children removed: each vanished row goes on its own, the others stay.
        int k = 0;
        int row = 0;
        while (row < rowCount()) {
            const QString wanted = k < children.size() ? children.at(k) : QString();
            if (index(row).data(Qt::DisplayRole).toString() == wanted) {
                ++k;
                ++row;
            } else {
                removeRows(row, 1);
            }
        }
    }
    // Renamed or reordered children leave rows no single step explains: take the new names.
    if (stringList() != children)
        setStringList(children);
}
