/*
 * Stores musical lengths in the same payload as positions but under type 21, and shows bar and
 * beat as stored, without the 1 added for positions. Reading, layout checks and change signals
 * come from the base class.
 */
#include "foundation/translators/TimeCodeLengthTranslator.h"

TimeCodeLengthTranslator::TimeCodeLengthTranslator() = default;

TimeCodeLengthTranslator::TimeCodeLengthTranslator(Property* property)
    : TimeCodeTranslator(property)
{
}

TimeCodeLengthTranslator::~TimeCodeLengthTranslator() = default;

State TimeCodeLengthTranslator::createInitialState(const TimeCode& time)
{
    // TypeCode is this class's 21 here; it hides the base's 20, which the base's own builders use.
    return makeState(TypeCode, time);
}

State TimeCodeLengthTranslator::createInitialState(int bars, unsigned beats, unsigned ticks)
{
    return makeState(TypeCode, normalized(bars, beats, ticks));
}

void TimeCodeLengthTranslator::setTime(const TimeCode& time)
{
    // A length stays a length: the value keeps type 21.
    sendStateReplace(makeState(TypeCode, time));
}

QString TimeCodeLengthTranslator::getText()
{
    const TimeCode t = time();
    return QString("%1| %2| %3").arg(t.bar).arg(t.beat).arg(tickText(t.tick));
}

QString TimeCodeLengthTranslator::getBeatText()
{
    return QString::number(time().beat);
}

QString TimeCodeLengthTranslator::getBarText()
{
    return QString::number(time().bar);
}
