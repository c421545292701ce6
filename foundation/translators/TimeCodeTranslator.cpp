/*
 * Stores bar, beat and tick as three 32-bit integers in a 12-byte payload and turns them into
 * display text. The builders pack the fields through makeState(); the texts read them back through
 * time(), which falls back to zeros when the payload does not fit. Setting a time sends a whole
 * new value, and views follow once onStateChanged() emits timeChanged().
 */
#include "foundation/translators/TimeCodeTranslator.h"

#include "foundation/translators/PayloadFields.h"

using PayloadFields::read;
using PayloadFields::write;

namespace {

constexpr int TicksPerBeat = 960;
constexpr int BeatsPerBar = 4;

constexpr int BarOffset = 0;
constexpr int BeatOffset = 4;
constexpr int TickOffset = 8;

} // namespace

TimeCodeTranslator::TimeCodeTranslator() = default;

TimeCodeTranslator::TimeCodeTranslator(Property* property)
    : Translator(property)
{
}

TimeCodeTranslator::~TimeCodeTranslator() = default;

State TimeCodeTranslator::makeState(int typeCode, const TimeCode& time)
{
    State state(typeCode, PayloadSize);
    write(state, BarOffset, time.bar);
    write(state, BeatOffset, time.beat);
    write(state, TickOffset, time.tick);
    return state;
}

// Ticks carry first, since the beats they yield can complete a bar: 1 bar, 5 beats and 2000 ticks
// give 2 carried beats and tick 80, then 7 beats make bar 2, beat 3. Division toward zero does not
// borrow, so 0 beats and -100 ticks stay beat 0, tick -100.
TimeCode TimeCodeTranslator::normalized(int bars, unsigned beats, unsigned ticks)
{
    // 32-bit signed arithmetic with wrap-around, done in unsigned to stay defined.
    const std::int32_t signedTicks = std::int32_t(ticks);
    const std::int32_t carriedBeats = signedTicks / TicksPerBeat;
    TimeCode time;
    time.tick = signedTicks - TicksPerBeat * carriedBeats;
    const std::int32_t b = std::int32_t(beats + std::uint32_t(carriedBeats));
    time.bar = std::int32_t(std::uint32_t(bars) + std::uint32_t(b / BeatsPerBar));
    time.beat = b - BeatsPerBar * (b / BeatsPerBar);
    return time;
}

State TimeCodeTranslator::createInitialState(const TimeCode& time)
{
    return makeState(TypeCode, time);
}

State TimeCodeTranslator::createInitialState(int bars, unsigned beats, unsigned ticks)
{
    return makeState(TypeCode, normalized(bars, beats, ticks));
}

const char* TimeCodeTranslator::layoutProblem(const State& state)
{
    return PayloadFields::sizeProblem(state, PayloadSize);
}

void TimeCodeTranslator::onStateChanged()
{
    emit timeChanged();
    Translator::onStateChanged();
}

TimeCode TimeCodeTranslator::time()
{
    TimeCode time;
    const State state = propertyState();
    // Only the layout is tested, not the type code, so the length class can read its type-21
    // values here too.
    if (!PayloadFields::hasLayout(state, PayloadSize, Q_FUNC_INFO))
        return time;
    time.bar = read<std::int32_t>(state, BarOffset);
    time.beat = read<std::int32_t>(state, BeatOffset);
    time.tick = read<std::int32_t>(state, TickOffset);
    return time;
}

void TimeCodeTranslator::setTime(const TimeCode& time)
{
    sendStateReplace(makeState(TypeCode, time));
}

QString TimeCodeTranslator::getText()
{
    const TimeCode t = time();
    // The 64-bit step keeps the added 1 from overflowing: a stored bar of 2147483647 shows as
    // 2147483648.
    return QString("%1| %2| %3").arg(qint64(t.bar) + 1).arg(qint64(t.beat) + 1).arg(tickText(t.tick));
}

QString TimeCodeTranslator::getBeatText()
{
    return QString::number(qint64(time().beat) + 1);
}

QString TimeCodeTranslator::getBarText()
{
    return QString::number(qint64(time().bar) + 1);
}

QString TimeCodeTranslator::getTickText()
{
    return tickText(time().tick);
}

QString TimeCodeTranslator::tickText(std::int32_t tick)
{
    QString text = QString::number(tick);
    // Pads 7 to 007; 1000 stays whole.
    while (text.size() < 3)
        text.prepend(QLatin1Char('0'));
    return text;
}
