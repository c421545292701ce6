#include "TimeCodeTranslator.h"

#include <QtDebug>

#include <cstring>

namespace {

constexpr int TicksPerBeat = 960;
constexpr int BeatsPerBar = 4;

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
    std::memcpy(state.writableData(), &time.bar, 4);
    std::memcpy(state.writableData() + 4, &time.beat, 4);
    std::memcpy(state.writableData() + 8, &time.tick, 4);
    return state;
}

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

void TimeCodeTranslator::onStateChanged()
{
    emit timeChanged();
    Translator::onStateChanged();
}

TimeCode TimeCodeTranslator::time()
{
    TimeCode time;
    const State state = propertyState();
    if (state.size() < PayloadSize) {
        qWarning() << Q_FUNC_INFO << "Damaged time code treated as unset, size" << state.size();
        return time;
    }
    std::memcpy(&time.bar, state.data(), 4);
    std::memcpy(&time.beat, state.data() + 4, 4);
    std::memcpy(&time.tick, state.data() + 8, 4);
    return time;
}

void TimeCodeTranslator::setTime(const TimeCode& time)
{
    sendStateReplace(makeState(TypeCode, time));
}

QString TimeCodeTranslator::getText()
{
    const TimeCode t = time();
    return QString("%1| %2| %3").arg(qint64(t.bar) + 1).arg(qint64(t.beat) + 1).arg(getTickText());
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
    QString text = QString::number(time().tick);
    while (text.size() < 3)
        text.prepend(QLatin1Char('0'));
    return text;
}
