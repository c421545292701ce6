/*
 * Copies the translator's strings into the rows with one setStringList(); a property whose
 * translator is of another type leaves the rows as they were.
 */
#include "app/qml/PellorStringListPropertyModel.h"

#include "foundation/translators/StringListTranslator.h"

PellorStringListPropertyModel::PellorStringListPropertyModel(QObject* parent)
    : PropertyListModel(parent)
{
}

PellorStringListPropertyModel::~PellorStringListPropertyModel() = default;

void PellorStringListPropertyModel::readRows(Property* property)
{
    if (auto* list = qobject_cast<StringListTranslator*>(property->translator()))
        setStringList(list->getQStringList());
}
