/*
 * Fills text properties of a StateMap from a UTF-8 file, one entry per line. load is loadAndList
 * without a list to fill; loadAndList splits each line and passes prefix + key and the value to
 * setStringProperty, which first turns the property into a text one if needed. Entries are stored
 * as they are read, so a later line with the same key overwrites an earlier one.
 */
#include "foundation/files/SimpleLoader.h"

#include "foundation/state/Property.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/base/FoundationLog.h"

#include <QDebug>
#include <QFile>
#include <QRegExp>
#include <QStringList>
#include <QTextStream>

bool SimpleLoader::load(const QString& fileName, StateMap* map, const QString& prefix)
{
    return loadAndList(fileName, map, prefix, nullptr, QString());
}

bool SimpleLoader::loadAndList(const QString& fileName, StateMap* map, const QString& prefix, Property* listProperty,
                               QString pattern)
{
    QFile file(fileName);
    if (map == nullptr || !file.open(QIODevice::ReadOnly))
        return false;

    const QRegExp valuePattern(pattern, Qt::CaseSensitive, QRegExp::RegExp);
    const QRegExp whiteSpace(QStringLiteral("\\s"));
    QStringList keys;

    QTextStream stream(&file);
    stream.setCodec("UTF-8");
    while (!stream.atEnd()) {
        const QString line = stream.readLine();
        // Tested on the untrimmed line, so only a "#" in the first column starts a comment.
        if (line.startsWith(QLatin1Char('#')))
            continue;
        const QString trimmed = line.trimmed();
        // Splits at the first white space: "speed  1.5 fast" gives the key "speed" and the value
        // "1.5 fast". A key alone gives a null value, which setStringProperty stores as empty
        // text.
        const int split = trimmed.indexOf(whiteSpace);
        const QString key = split < 0 ? trimmed : trimmed.left(split).trimmed();
        if (key.isEmpty())
            continue;
        const QString value = split < 0 ? QString() : trimmed.mid(split).trimmed();
        setStringProperty(map, prefix + key, value);
        if (!pattern.isEmpty() && valuePattern.exactMatch(value))
            keys.append(key);
    }

    // With an empty pattern no key is collected, so a given listProperty becomes an empty list.
    if (listProperty != nullptr)
        listProperty->replace(StringListTranslator::createInitialState(0, 0, keys), true);
    return true;
}

void SimpleLoader::setStringProperty(StateMap* map, const QString& path, const QString& value)
{
    if (map == nullptr)
        return;
    const QByteArray utf8Path = path.toUtf8();
    const zem::refptr<Property> property = map->getProperty(utf8Path.constData());
    if (property->state().type() != StringTranslator::TypeCode)
        property->replace(StringTranslator::createInitialState(std::string(), false), true);
    StringTranslator* translator = dynamic_cast<StringTranslator*>(property->translator());
    if (translator == nullptr) {
        // A filter of the property refused to make it a text property.
        qCWarning(lcFoundation) << Q_FUNC_INFO << "not a text property, value skipped for" << path;
        return;
    }
    translator->setString(value.isNull() ? QString(QLatin1String("")) : value);
}
