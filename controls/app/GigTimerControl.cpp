/*
 * Runs a count-down that is driven and shown through properties. stateChanged() turns trigger
 * presses and typed text into calls of _start(), _end(), _reset() and _edit(), while timeUpdate()
 * rewrites the shown text as the engine clock ticks. The two sides meet in m_now, the latest tick,
 * and m_end, the engine time at which the count reads zero. TimeValue is both input and display,
 * so IsCounting and IsEditing decide who may write it.
 */
#include "controls/app/GigTimerControl.h"

#include "controls/app/AppConstants.h"
#include "controls/base/ControlStates.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"

#include <QStringList>

#include <cmath>
#include <cstdlib>
#include <utility>

namespace {

using namespace controls;

constexpr double kGigSecondsPerHour = 3600.0;
constexpr double kGigSecondsPerMinute = 60.0;
// The last second before zero already flashes.
constexpr double kGigFlashingFrom = 1.0;
constexpr int kGigHalfDayHours = 12;
constexpr const char* kGigIdleText = "00:00:00";

/** "hh:mm:ss", each at least two digits; a time below zero reads "-" and the absolute values. */
QString gigFormatString(long long hours, long long minutes, long long seconds)
{
    // All three fields are tested because an integer zero carries no sign: 0, -1 and -5 must still
    // read "-00:01:05".
    const bool negative = hours < 0 || minutes < 0 || seconds < 0;
    const auto field = [](long long value) { return QString::number(std::llabs(value)).rightJustified(2, '0'); };
    return (negative ? QStringLiteral("-") : QString()) + field(hours) + ':' + field(minutes) + ':' + field(seconds);
}

/** A field of the typed time as a whole number; false when it is missing or none. */
bool gigReadField(const QStringList& fields, int index, int& value)
{
    if (index >= fields.size())
        return false;
    bool ok = false;
    // A failed or overflowing conversion leaves value as it was, so the zero set by
    // _readTypedTime() stands.
    const int read = fields[index].trimmed().toInt(&ok, 10);
    if (ok)
        value = read;
    return ok;
}

void gigSwitch(const zem::refptr<Property>& property, bool on)
{
    auto* translator = property ? dynamic_cast<TwoStateTranslator*>(property->translator()) : nullptr;
    if (translator != nullptr)
        translator->toggle(on);
}

} // namespace

GigTimerControl::GigTimerControl(PellorTimer* timer, PellorNode* parent, EngineListener* listener, StateMap* map)
    : PellorNode(parent, kGigTimerNodeId, map, listener)
{
    m_timer = timer;
    m_startTimer = registerProperty("StartTimer", trigger("Idle", "Triggered"), kObserved, kForced, kNotListed);
    m_endTimer = registerProperty("EndTimer", trigger("Idle", "Triggered"), kObserved, kForced, kNotListed);
    m_resetTimer = registerProperty("ResetTimer", trigger("Idle", "Triggered"), kObserved, kForced, kNotListed);
    m_timeValue = registerProperty("TimeValue", StringTranslator::createInitialState(kGigIdleText, false), kObserved,
                                   kForced, kNotListed);
    m_isEditing = registerProperty("IsEditing", twoState(false, "No", "Yes"), kNotObserved, kForced, kNotListed);
    m_isCounting = registerProperty("IsCounting", twoState(false, "No", "Yes"), kNotObserved, kForced, kNotListed);
    m_isFlashing = registerProperty("IsFlashing", twoState(false, "No", "Yes"), kNotObserved, kForced, kNotListed);
    // Registered last, since ticks run on the timer's thread and may come at once; the properties
    // exist by then.
    if (timer != nullptr)
        timer->registerReceiver(this);
}

// The references go first, then the receiver leaves the timer, then the node comes apart.
GigTimerControl::~GigTimerControl() = default;

void GigTimerControl::setTimeOfDaySource(TimeOfDaySource source)
{
    m_timeOfDay = std::move(source);
}

QTime GigTimerControl::_timeOfDay() const
{
    return m_timeOfDay ? m_timeOfDay() : QTime::currentTime();
}

void GigTimerControl::stateChanged(Property* property)
{
    if (!acceptsChange(property))
        return;
    if (property == m_startTimer.get()) {
        // The handlers release their trigger when done, which changes the property again; testing
        // for on ignores that release.
        if (isOn(m_startTimer))
            _start();
    } else if (property == m_endTimer.get()) {
        if (isOn(m_endTimer))
            _end();
    } else if (property == m_resetTimer.get()) {
        if (isOn(m_resetTimer))
            _reset();
    } else if (property == m_timeValue.get()) {
        _edit();
    }
}

void GigTimerControl::_readTypedTime(int& hours, bool& hoursValid, int& minutes, bool& minutesValid) const
{
    auto* text = translatorOf<StringTranslator>(m_timeValue);
    const QStringList fields = text != nullptr ? text->string().split(':') : QStringList();
    hours = 0;
    minutes = 0;
    hoursValid = gigReadField(fields, 0, hours);
    minutesValid = gigReadField(fields, 1, minutes);
}

void GigTimerControl::_stopCounting()
{
    gigSwitch(m_isCounting, false);
    gigSwitch(m_isFlashing, false);
}

void GigTimerControl::_start()
{
    // Stops a running count first, so later ticks do not replace the text about to be read.
    _stopCounting();
    const double start = m_now.load();
    m_start = start;
    int hours = 0;
    int minutes = 0;
    bool hoursValid = false;
    bool minutesValid = false;
    _readTypedTime(hours, hoursValid, minutes, minutesValid);
    // An unreadable field counts as zero, and zero hours and zero minutes never count.
    if (hours > 0 || minutes > 0) {
        // Typed "1:30" at engine time 100 ends at 100 + 3600 + 1800 = 5500. The end is stored
        // before IsCounting goes on, so ticks of the new count measure against it.
        m_end = start + hours * kGigSecondsPerHour + minutes * kGigSecondsPerMinute;
        gigSwitch(m_isCounting, true);
    }
    gigSwitch(m_startTimer, false);
}

void GigTimerControl::_end()
{
    _stopCounting();
    const double start = m_now.load();
    m_start = start;
    const QTime clock = _timeOfDay();
    const long long clockHour = clock.hour();
    const long long clockMinute = clock.minute();
    int typedHours = 0;
    int typedMinutes = 0;
    bool hoursValid = false;
    bool minutesValid = false;
    _readTypedTime(typedHours, hoursValid, typedMinutes, minutesValid);
    // Unlike in _start(), zeros are a real target: "00:00:00" means twelve o'clock. With neither
    // field readable the count stays stopped.
    if (hoursValid || minutesValid) {
        // A missing hour means the current one, a missing minute the full hour: at 14:20, ":45"
        // gives 25 minutes.
        long long hours = hoursValid ? typedHours : clockHour;
        const long long minutes = minutesValid ? typedMinutes : 0;
        long long deltaMinutes = minutes - clockMinute;
        // Borrows an hour when the minute has passed: at 22:50, "1:15" gives -35, so 25 minutes
        // and hour 0.
        if (deltaMinutes < 0) {
            deltaMinutes += 60;
            hours -= 1;
        }
        // The target lies within the next twelve hours: an hour already gone, or a
        // morning hour typed in the afternoon, means the other half of the day.
        if (hours < clockHour || (hours < kGigHalfDayHours && clockHour > kGigHalfDayHours))
            hours += kGigHalfDayHours;
        // In the same example hour 0 has become 12, and 12 - 22 = -10 becomes 2: 2 hours and 25
        // minutes.
        long long deltaHours = hours - clockHour;
        if (deltaHours < 0)
            deltaHours += kGigHalfDayHours;
        // The target is a whole minute: the seconds already gone in this one are not left.
        double gone = start - std::trunc(start / kGigSecondsPerHour) * kGigSecondsPerHour;
        gone -= std::trunc(gone / kGigSecondsPerMinute) * kGigSecondsPerMinute;
        m_end = start + double(deltaHours) * kGigSecondsPerHour + double(deltaMinutes) * kGigSecondsPerMinute - gone;
        gigSwitch(m_isCounting, true);
    }
    gigSwitch(m_endTimer, false);
}

void GigTimerControl::_reset()
{
    if (isOn(m_isCounting)) {
        // Goes off before the text is set, so the next tick does not write over the idle text.
        gigSwitch(m_isCounting, false);
        if (auto* text = translatorOf<StringTranslator>(m_timeValue))
            text->setString(kGigIdleText);
        gigSwitch(m_isFlashing, false);
    }
    // Also when idle: a trigger left on would swallow the next press.
    gigSwitch(m_resetTimer, false);
}

void GigTimerControl::_edit()
{
    // The text written by a tick comes back here; without the counting test it would lose its
    // seconds. Half-typed text must stay as it is.
    if (isOn(m_isEditing) || isOn(m_isCounting))
        return;
    auto* text = translatorOf<StringTranslator>(m_timeValue);
    if (text == nullptr || text->string().isEmpty())
        return;
    // "1:5" becomes "01:05:00" and "7" becomes "07:00:00"; text without a readable number becomes
    // "00:00:00".
    int hours = 0;
    int minutes = 0;
    bool hoursValid = false;
    bool minutesValid = false;
    _readTypedTime(hours, hoursValid, minutes, minutesValid);
    // The normalised text is written once more and heard again; unchanged, it sends nothing.
    text->setString(gigFormatString(hours, minutes, 0));
}

void GigTimerControl::timeUpdate(double total, double, PellorTimer*)
{
    // Stored even while idle, because _start() and _end() take it as their starting time.
    m_now = total;
    if (!isOn(m_isCounting) || isOn(m_isEditing))
        return;
    // Measured against a fixed end, not summed from deltas, so uneven ticks add no drift.
    const double remaining = m_end.load() - total;
    if (remaining <= kGigFlashingFrom && !isOn(m_isFlashing))
        gigSwitch(m_isFlashing, true);
    // The casts cut toward zero, so both signs split alike: 3725.5 gives "01:02:05" and -65.2
    // gives "-00:01:05".
    const auto hours = static_cast<long long>(remaining / kGigSecondsPerHour);
    const double withinHour = remaining - double(hours) * kGigSecondsPerHour;
    const auto minutes = static_cast<long long>(withinHour / kGigSecondsPerMinute);
    const auto seconds = static_cast<long long>(withinHour - double(minutes) * kGigSecondsPerMinute);
    if (auto* text = translatorOf<StringTranslator>(m_timeValue))
        text->setString(gigFormatString(hours, minutes, seconds));
}
