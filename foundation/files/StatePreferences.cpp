/*
 * Turns text properties below a fixed prefix into integers, floats or strings, falling back to the
 * caller's default. The value methods all fetch through text(), which builds the path and accepts
 * only string properties; each conversion then works on that text alone.
 */
#include "foundation/files/StatePreferences.h"

#include "foundation/state/Property.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/StringTranslator.h"

#include <cmath>
#include <limits>

StatePreferences::StatePreferences(StateMap* map, const char* prefix)
    : m_map(map)
    , m_prefix(prefix != nullptr ? prefix : "")
{
}

StatePreferences::~StatePreferences() = default;

bool StatePreferences::text(const char* name, QString& out)
{
    if (!m_map)
        return false;
    // Plain concatenation, so the prefix must bring its own final "/": "/Constants" and "Gain"
    // would give "/ConstantsGain".
    const std::string path = m_prefix + (name != nullptr ? name : "");
    Property* property = m_map->getProperty(path.c_str()); // a missing one is created and stays unset
    if (property->state().type() != StringTranslator::TypeCode)
        return false;
    Translator* translator = property->translator();
    if (translator == nullptr)
        return false;
    out = translator->string();
    return true;
}

int StatePreferences::intValue(const char* name, int defaultValue)
{
    QString value;
    if (!text(name, value))
        return defaultValue;
    // Integer parsing goes first because a float keeps only 24 significant bits: "16777217" read
    // through toFloat would come back as 16777216.
    bool ok = false;
    const int number = value.toInt(&ok, 10);
    if (ok)
        return number;
    // float(INT_MAX) rounds up to 2147483648, one past the largest int, hence ">=" at the upper
    // bound but "<" at the lower, which is exact.
    const float real = value.toFloat(&ok);
    // "nan", "inf" and numbers beyond int have no integer to truncate to.
    if (!ok || !std::isfinite(real) || real < float(std::numeric_limits<int>::min())
        || real >= float(std::numeric_limits<int>::max()))
        return defaultValue;
    return int(real);
}

float StatePreferences::floatValue(const char* name, float defaultValue)
{
    QString value;
    if (!text(name, value))
        return defaultValue;
    bool ok = false;
    const float real = value.toFloat(&ok);
    return ok ? real : defaultValue;
}

QString StatePreferences::stringValue(const char* name, const char* defaultValue)
{
    QString value;
    if (!text(name, value))
        return QString::fromLatin1(defaultValue);
    return value;
}
