/*
 * Finds an application folder, shortens label text, copies one property's value to another and
 * sleeps. The functions keep nothing between calls: progress in shortening lives in the caller's
 * step, and the folder base is read from the settings each time. Sleeping blocks the calling
 * thread, its event loop included.
 */
#include "foundation/utils/Utils.h"

#include "foundation/state/Property.h"
#include "foundation/state/StateMap.h"
#include "foundation/base/FoundationLog.h"

#include <QDebug>
#include <QDir>
#include <QSettings>
#include <QThread>

namespace Utils {

namespace {

bool isVowel(QChar c)
{
    switch (c.toLower().unicode()) {
    case 'a':
    case 'e':
    case 'i':
    case 'o':
    case 'u': return true;
    default: return false;
    }
}

/** Replaces every " x" by "X"; the search goes on one character beyond the capital. */
QString joinWords(QString text)
{
    int from = 0;
    for (;;) {
        const int space = text.indexOf(QLatin1Char(' '), from);
        // A space at the very end has no letter after it and stays.
        if (space < 0 || space + 1 >= text.size())
            return text;
        text.replace(space, 2, text.at(space + 1).toUpper());
        from = space + 2;
    }
}

} // namespace

QString getDir(const QString& name)
{
    const QString base = QSettings().value(QStringLiteral("ApplicationPath")).toString();
    if (QDir(base).exists(name))
        return QDir(base + QLatin1Char('/') + name).absolutePath();
    // Returned without checking that it exists.
    return QDir(base + QStringLiteral("/../../../../Apps/Pellor/%1/").arg(name)).absolutePath();
}

// A stage that changes nothing falls through to the next. From step 0, "Deck  One" gives "Deck
// One", "DeckOne", "DeckOn", "Deckn", "Dckn", then "Dcn" once no vowel is left.
QString abbreviateMore(QString text, int& step)
{
    if (step > 3)
        return text;
    const QString input = text;
    if (step < 1) {
        text = text.simplified();
        step = 1;
        if (text != input)
            return text;
    }
    if (step == 1) {
        text = joinWords(text);
        step = 2;
        if (text != input)
            return text;
    }
    if (step == 2) {
        for (int i = text.size() - 1; i >= 0; --i) {
            if (isVowel(text.at(i))) {
                text.remove(i, 1);
                return text;
            }
        }
        step = 3;
    }
    if (!text.isEmpty())
        text.remove(text.size() / 2, 1);
    return text;
}

bool cloneState(StateMap* map, const std::string& from, const std::string& to)
{
    if (!map) {
        qCWarning(lcFoundation) << Q_FUNC_INFO << "No state map";
        return false;
    }
    // Tested first because getProperty() creates what is missing, as it does for the destination.
    if (!map->propertyExists(from.c_str()))
        return false;
    const zem::refptr<Property> source = map->getProperty(from.c_str());
    const zem::refptr<Property> destination = map->getProperty(to.c_str());
    // The clone keeps later changes to one value from reaching the other.
    destination->replace(source->state().clone(), true);
    return true;
}

void msleep(unsigned long ms)
{
    QThread::msleep(ms);
}

void usleep(unsigned long us)
{
    QThread::usleep(us);
}

} // namespace Utils
