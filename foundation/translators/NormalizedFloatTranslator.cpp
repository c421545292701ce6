/*
 * Keeps a normalized value together with its range, step, scale, text format and soft take-over
 * status, and converts it to and from display units. Most setters read the current payload where
 * they need it, build a small message and send it; modifyState() folds that message into a clone.
 * Whether a controller may move the value is decided during that fold, by applySoftTakeOver(), and
 * not by the sender. Readers fetch the payload anew on each call, and onStateChanged() tells
 * listeners to read again. setString() is the exception: it sends a whole replacement payload.
 */
#include "foundation/translators/NormalizedFloatTranslator.h"

#include "foundation/translators/NFUtils.h"
#include "foundation/translators/PayloadFields.h"
#include "foundation/base/FoundationLog.h"

#include <QtDebug>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using NF = NormalizedFloatTranslator;
namespace PF = PayloadFields;

// Shared by unnormalize() and normalize(), which must stay inverses for FaderGain: x = 0 gives
// gain 0 and x = 1 gives about 4.0. A change here also alters the gain that an already stored x
// stands for.
constexpr double FaderGainScale = 0.044282303954338874;
constexpr double FaderGainCurve = 4.515;

// The argument order matters for NaN: it fails both comparisons and comes out as 0. With the
// arguments of std::max swapped it would pass through.
float limit01(float value)
{
    return std::max(0.0f, std::min(value, 1.0f));
}

/** Keeps a negative zero out of the display of ranges that cross zero. */
float snapNearZero(float number, float lower, float upper)
{
    // Ranges that start at 0 or above are left alone. In -12..12 the tolerance is 0.0095, so
    // -0.004 becomes 0 and "%.2f" prints 0.00 instead of -0.00.
    if (0.0f > lower) {
        const double epsilon = double(upper) - double(lower) > 2.0 ? 0.0095 : 0.00095;
        if (epsilon > number && number > -epsilon)
            return 0.0f;
    }
    return number;
}

/** Skips at most MaxDigits decimal digits; false when more follow. */
bool skipSmallNumber(const char*& p)
{
    constexpr int MaxDigits = 2;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
        // Fails on the third digit. No digits at all is fine, since width and precision are
        // optional.
        if (++digits > MaxDigits)
            return false;
        ++p;
    }
    return true;
}

/**
    Accepts a printf format only when it holds exactly one floating-point
    conversion (flags, width, precision and an optional 'l'), besides literal
    text, "%%" and a lone "%" at the very end (which formatNumber() prints as
    itself). Anything else could read arguments that are not there.
    Width and precision have at most two digits, so a damaged format cannot
    ask for a text of gigabytes.
*/
bool isSingleFloatFormat(const char* format)
{
    int conversions = 0;
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%')
            continue;
        ++p;
        if (*p == '%')
            continue;
        // A "%" at the very end is tolerated but not counted, so "%.0f %" has one conversion while
        // "%" alone has none and is refused.
        if (*p == '\0')
            break;
        // strchr() also finds the terminating NUL in its list, so the end of the text has to be
        // tested first or the loop would run past it.
        while (*p != '\0' && std::strchr("-+ #0'", *p) != nullptr)
            ++p;
        if (!skipSmallNumber(p))
            return false;
        if (*p == '.') {
            ++p;
            if (!skipSmallNumber(p))
                return false;
        }
        // An "l" changes nothing for a double. "L" is refused below because it would make printf
        // read a long double, and "*" because it would read an int.
        if (*p == 'l')
            ++p;
        if (*p == '\0' || std::strchr("fFeEgGaA", *p) == nullptr)
            return false;
        ++conversions;
    }
    // No conversion would hide the number, and a second one would read an argument that is never
    // passed.
    return conversions == 1;
}

/** The stored format if it is NUL-terminated inside its field and usable. */
QByteArray storedFormat(const State& state)
{
    const QByteArray format = PF::readText(state, NF::FormatOffset, NF::FormatSize);
    // A text that fills the whole field has no room left for its terminator.
    if (format.size() == NF::FormatSize) {
        qCDebug(lcFoundation) << Q_FUNC_INFO << "Format field without its NUL, using the empty format";
        return QByteArray();
    }
    if (!format.isEmpty() && !isSingleFloatFormat(format.constData())) {
        qCDebug(lcFoundation) << Q_FUNC_INFO
                              << "Format without exactly one floating conversion, using the empty format:" << format;
        return QByteArray();
    }
    return format;
}

/** Whether format ends in a "%" that starts no conversion and pairs with no other:
    printf leaves such a format undefined. */
bool endsInLonePercent(const QByteArray& format)
{
    // Counts the run of "%" at the end. Pairs print as one "%", so only an odd run leaves one
    // over: "%.0f %" has 1, "%.1f %%" has 2.
    int percents = 0;
    for (int i = format.size() - 1; i >= 0 && format.at(i) == '%'; --i)
        ++percents;
    return percents % 2 == 1;
}

/** The number in format; some stored formats ("%.0f %") end in a lone "%", which is
    printed as itself while the stored text stays as it is. */
QString formatNumber(const QByteArray& format, double number)
{
    // A missing or rejected format therefore shows as no text at all.
    if (format.isEmpty())
        return QString();
    // The added "%" completes the pair: "%.0f %" is used as "%.0f %%" and prints 50 as "50 %".
    if (endsInLonePercent(format))
        return QString::asprintf((format + '%').constData(), number);
    return QString::asprintf(format.constData(), number);
}

/** Step 3 of the 1001 fold: who moves the value, and whether the soft
    controller is caught. */
void applySoftTakeOver(State& p, std::int32_t changeType, std::uint32_t word, float v)
{
    // The low part names the sender and the flag bit asks for an immediate take-over. They are
    // split here because the bare sender is what gets stored and compared next time.
    const std::int32_t s = std::int32_t(word & ~PF::ImmediateTakeOver);
    const bool force = (word & PF::ImmediateTakeOver) != 0;
    // Must be read before the end of this function overwrites it with the new sender.
    const std::int32_t previousSource = PF::read<std::int32_t>(p, PF::SourceOffset);

    if (s == 0) {
        PF::write(p, NF::ValueOffset, v);
        if (previousSource >= 2)
            PF::setFlag(p, PF::SoftInSyncOffset, false); // that controller must catch the new value
    } else if (s == 1) {
        PF::write(p, NF::ValueOffset, v);
        PF::setFlag(p, PF::SoftInSyncOffset, true);
        PF::setFlag(p, PF::ShowSoftOffset, true);
    } else if (s >= 2) {
        if (force) {
            PF::write(p, NF::ValueOffset, v);
            PF::setFlag(p, PF::SoftInSyncOffset, true);
            PF::setFlag(p, PF::ShowSoftOffset, true);
        } else if (s != previousSource) {
            // Another controller moved last: take over only when close enough.
            PF::setFlag(p, PF::SoftInSyncOffset, false);
            const float current = PF::read<float>(p, NF::ValueOffset);
            // With the value at 0.50, a controller arriving at 0.53 takes over at once. One
            // arriving at 0.60 leaves the value alone, and its position is shown as the soft value
            // until it catches up.
            if (std::fabs(double(v - current)) < 0.05) {
                PF::write(p, NF::ValueOffset, v);
                PF::setFlag(p, PF::SoftInSyncOffset, true);
                PF::setFlag(p, PF::ShowSoftOffset, false);
            } else {
                PF::setFlag(p, PF::ShowSoftOffset, true);
            }
        } else if (PF::flag(p, PF::SoftInSyncOffset)) {
            PF::write(p, NF::ValueOffset, v);
            PF::setFlag(p, PF::ShowSoftOffset, true);
        } else {
            // The same controller, not yet caught: it takes over on reaching or crossing the value.
            const float c = PF::read<float>(p, NF::ValueOffset);
            // The controller's last position, needed to detect a crossing; it has to be read
            // before v replaces it below.
            const float previous = PF::read<float>(p, NF::SoftValueOffset);
            // With the value at 0.5, a move from 0.6 to 0.4 or from 0.4 to 0.6 passes it and takes
            // over. A move from 0.8 to 0.7 does not.
            if ((v <= c && c <= previous) || (previous <= c && c < v)) {
                PF::write(p, NF::ValueOffset, v);
                PF::setFlag(p, PF::SoftInSyncOffset, true);
            }
        }
        // Stored even when the value did not move, because the next message from this controller
        // compares against it.
        PF::write(p, NF::SoftValueOffset, v);
    }

    // While in sync the soft value follows changes from senders 0 and 1 as well. After sync was
    // dropped it stays at the controller's own position.
    if (PF::flag(p, PF::SoftInSyncOffset))
        PF::write(p, NF::SoftValueOffset, v);
    // One reserved change type means that the recorded type is to be left as it is.
    if (changeType != PF::KeepChangeType)
        PF::write(p, PF::LastChangeTypeOffset, changeType);
    // The next fold decides by this field whether the same controller is still moving.
    PF::write(p, PF::SourceOffset, s);
}

/** Payload bytes each change message must carry. */
int floatMessageSize(int code)
{
    // 0 is a valid answer for codes that carry no data, so unknown codes need the distinct -1. A
    // new code must be added here as well as in modifyState(), or it is ignored.
    switch (code) {
    case NFUtils::ChangeValue: return 12;
    case NFUtils::ChangeDefaultValue:
    case NFUtils::StoreValue:
    case NFUtils::IncDecValue: return 4;
    case NFUtils::Flashing:
    case NFUtils::Editable:
    case NFUtils::ShowSoft: return 1;
    case NFUtils::SetMinMax: return 8;
    case NFUtils::RestoreValue:
    case NFUtils::ResetSoftTakeOver:
    case NFUtils::ResetNonValueRelated: return 0;
    default: return -1;
    }
}

} // namespace

NormalizedFloatTranslator::NormalizedFloatTranslator() = default;

NormalizedFloatTranslator::NormalizedFloatTranslator(Property* property)
    : Translator(property)
{
}

NormalizedFloatTranslator::~NormalizedFloatTranslator() = default;

bool NormalizedFloatTranslator::hasLayout(const State& state, const char* where)
{
    return PF::hasLayout(state, PayloadSize, where);
}

float NormalizedFloatTranslator::quantize(float u, float step)
{
    // A step of 0, a negative one or NaN turns the rounding off.
    if (!(step > 0.0f))
        return u;
    // Anything smaller than one step becomes 0 instead of rounding up: 0.4 with step 0.5 gives 0.
    if (step > std::fabs(u))
        return 0.0f;
    // Rounds to the nearest step, with halves going up: 1.3 with step 0.5 gives 2.6, then 3 steps,
    // so 1.5, while -1.25 gives -2 steps, so -1.0.
    const double steps = std::floor(double(u / step + 0.5f));
    // Truncation to a 32-bit integer, where it is representable.
    if (steps >= -2147483648.0 && steps <= 2147483647.0)
        return float(std::int32_t(steps)) * step;
    // Reached by step counts outside the int32 range, infinities and NaN, for which the integer
    // cast would be undefined.
    return float(steps) * step;
}

State NormalizedFloatTranslator::createInitialState(float value, float defaultValue, float minimum, float maximum,
                                                    float step, const char* format, int scaleType, int extraBytes)
{
    // extraBytes lets a derived value append fields after this layout; a negative count is treated
    // as 0.
    State state(0, PayloadSize + std::max(0, extraBytes));
    PF::initControllerHeader(state);
    PF::write(state, ValueOffset, value);
    PF::write(state, DefaultValueOffset, defaultValue);
    // The soft value starts equal to the value. The stored value starts as the default, so
    // restoreState() without an earlier storeState() returns to the default.
    PF::write(state, SoftValueOffset, value);
    PF::write(state, StoredValueOffset, defaultValue);
    PF::write(state, MinimumOffset, minimum);
    PF::write(state, MaximumOffset, maximum);
    PF::write(state, StepOffset, step);
    PF::write(state, ScaleTypeOffset, std::int32_t(scaleType));
    if (format != nullptr) {
        const size_t length = std::strlen(format);
        // One byte of the field is kept for the NUL, so a text of exactly FormatSize is already
        // too long. It is logged and left out, not cut, since a cut could split a conversion.
        if (length >= size_t(FormatSize))
            qCDebug(lcFoundation).noquote()
                << Q_FUNC_INFO
                << "Error: Format string to long ( " + QString("\"%1\"").arg(QString::fromUtf8(format)) + " )";
        else
            std::memcpy(state.writableData() + FormatOffset, format, length);
    }
    return state;
}

const char* NormalizedFloatTranslator::layoutProblem(const State& state)
{
    // The size comes first because the NUL search runs through the whole format field.
    if (const char* problem = PF::sizeProblem(state, PayloadSize))
        return problem;
    return PF::hasNul(state, FormatOffset, FormatOffset + FormatSize) ? nullptr : "format text without its NUL";
}

void NormalizedFloatTranslator::cleanSerializedState(State* state)
{
    // A null pointer or a payload too short to hold the fields is left untouched. Otherwise the
    // State is changed in place, not in a clone as in modifyState().
    if (state == nullptr || !hasLayout(*state, Q_FUNC_INFO))
        return;
    PF::clearControllerSituation(*state);
}

// Maps the normalized x to display units by the stored scale, then rounds to the step. The
// rounding happens in display units, so a step of 1 means whole units on every scale.
float NormalizedFloatTranslator::unnormalize(const State& state, float x)
{
    if (!hasLayout(state, Q_FUNC_INFO))
        return 0.0f;
    const float min = PF::read<float>(state, MinimumOffset);
    const float max = PF::read<float>(state, MaximumOffset);
    float u;
    switch (PF::read<std::int32_t>(state, ScaleTypeOffset)) {
    // Each half has its own slope, so 0 always sits at x = 0.5: with -12..6, x = 0.25 gives -6 and
    // x = 0.75 gives 3.
    case Bipolar: u = x <= 0.5f ? min * (1.0f - 2.0f * x) : (x - 0.5f) * max * 2.0f; break;
    // x = 1 gives 0, x = 0.5 about -6.02 and x = 0 minus infinity.
    case Decibel: u = float(20.0 * std::log10(double(x))); break;
    case SquaredMilliseconds: {
        const float t = 2.0f * x - 1.0f;
        // Squaring gives finer control near the middle but loses the sign, which is put back
        // below: with max 1000, x = 0.75 gives 250 and x = 0.25 gives -250.
        u = t * t * max;
        if (t < 0.0f)
            u = -u;
        break;
    }
    // Equal moves of x multiply the result by equal factors: in 20..20000, x = 0.5 gives about
    // 632. The bounds must be non-zero and of the same sign.
    case Logarithmic: u = min * std::exp(x * std::log(max / min)); break;
    case FaderGain: u = float((std::exp(FaderGainCurve * double(x)) - 1.0) * FaderGainScale); break;
    default: u = (max - min) * x + min; break;
    }
    return quantize(u, PF::read<float>(state, StepOffset));
}

float NormalizedFloatTranslator::normalize(const State& state, float u)
{
    if (!hasLayout(state, Q_FUNC_INFO))
        return 0.0f;
    const float min = PF::read<float>(state, MinimumOffset);
    const float max = PF::read<float>(state, MaximumOffset);
    switch (PF::read<std::int32_t>(state, ScaleTypeOffset)) {
    // Undoes the two slopes: with -12..6, -6 gives 6 / 24 = 0.25 and 3 gives 3 / 12 + 0.5 = 0.75.
    case Bipolar: return limit01(u <= 0.0f ? (u - min) / (-2.0f * min) : u / (2.0f * max) + 0.5f);
    case Decibel: return limit01(std::pow(10.0f, u * 0.05f));
    case FaderGain: return float(std::log(double(u) / FaderGainScale + 1.0) / FaderGainCurve);
    default:
        // An empty range would divide by zero below.
        if (max == min)
            return 0.0f;
        // Clamped in display units first, so 250 in 0..200 gives 1.
        u = std::min(u, max);
        u = std::max(u, min);
        return (u - min) / (max - min);
    }
}

// Rejects unknown codes first, then checks both sizes, so every read in the switch stays inside
// its payload. On any rejection current is returned as it came.
State NormalizedFloatTranslator::modifyState(State current, const State& change)
{
    const int code = change.type();
    const int needed = floatMessageSize(code);
    if (needed < 0)
        return current;
    if (!PF::hasMessageLayout(change, needed, Q_FUNC_INFO) || !hasLayout(current, Q_FUNC_INFO))
        return current;

    State p = current.clone();
    switch (code) {
    case NFUtils::ChangeValue:
        applySoftTakeOver(p, PF::read<std::int32_t>(change, 0), PF::read<std::uint32_t>(change, 4),
                          PF::read<float>(change, 8));
        break;
    case NFUtils::ChangeDefaultValue:
        // Replaces the default alone; the value does not move, although the change type recorded
        // is the one for returning to the default.
        PF::write(p, DefaultValueOffset, PF::read<float>(change, 0));
        PF::write<std::int32_t>(p, PF::LastChangeTypeOffset, PF::SetToDefault);
        PF::write<std::uint32_t>(p, PF::SourceOffset, PF::ProgramSource);
        break;
    // Leaves the change type and source alone, so storing does not look like a change made by a
    // sender.
    case NFUtils::StoreValue: PF::write(p, StoredValueOffset, PF::read<float>(change, 0)); break;
    case NFUtils::RestoreValue:
        PF::write(p, ValueOffset, PF::read<float>(p, StoredValueOffset));
        PF::write<std::int32_t>(p, PF::LastChangeTypeOffset, PF::PlainChange);
        PF::write<std::uint32_t>(p, PF::SourceOffset, PF::ProgramSource);
        break;
    case NFUtils::Flashing:
        PF::setFlag(p, PF::FlashingOffset, PF::flag(change, 0));
        PF::write<std::int32_t>(p, PF::LastChangeTypeOffset, PF::FlashingChanged);
        break;
    case NFUtils::Editable:
        PF::setFlag(p, PF::EditableOffset, PF::flag(change, 0));
        PF::write<std::int32_t>(p, PF::LastChangeTypeOffset, PF::EditableChanged);
        break;
    case NFUtils::ShowSoft:
        PF::setFlag(p, PF::ShowSoftOffset, PF::flag(change, 0));
        PF::write<std::int32_t>(p, PF::LastChangeTypeOffset, PF::ShowSoftChanged);
        break;
    case NFUtils::SetMinMax:
        // The normalized value stays, so the displayed one moves: 0.5 on a linear 0..100 shows 50
        // and, after a change to 0..200, 100.
        PF::write(p, MinimumOffset, PF::read<float>(change, 0));
        PF::write(p, MaximumOffset, PF::read<float>(change, 4));
        PF::write<std::int32_t>(p, PF::LastChangeTypeOffset, PF::PlainChange);
        PF::write<std::uint32_t>(p, PF::SourceOffset, PF::ProgramSource);
        break;
    case NFUtils::IncDecValue: {
        const float delta = PF::read<float>(change, 0);
        // Added to the value found at fold time, so several messages in a row accumulate. The sum
        // stops at the ends: 0.9 plus 0.2 gives 1.
        PF::write(p, ValueOffset, limit01(PF::read<float>(p, ValueOffset) + delta));
        // A delta of exactly 0 is recorded as a decrement.
        PF::write<std::int32_t>(p, PF::LastChangeTypeOffset, delta > 0.0f ? PF::Increment : PF::Decrement);
        PF::write<std::uint32_t>(p, PF::SourceOffset, PF::ProgramSource);
        break;
    }
    case NFUtils::ResetSoftTakeOver:
        PF::clearControllerSituation(p);
        // Written after the clearing so that this type is what remains; the other reset code does
        // the clearing alone.
        PF::write<std::int32_t>(p, PF::LastChangeTypeOffset, PF::ShowSoftChanged);
        break;
    case NFUtils::ResetNonValueRelated: PF::clearControllerSituation(p); break;
    default: break;
    }
    return p;
}

// Accepts two value changes that agree in change type and source. Neither message is altered:
// later already carries an absolute value, so there is nothing to add up.
bool NormalizedFloatTranslator::merge(const State& earlier, State& later)
{
    if (earlier.type() != NFUtils::ChangeValue || later.type() != NFUtils::ChangeValue || earlier.size() < 12
        || later.size() < 12)
        return false;
    // The whole source word is compared, so messages that differ only in the immediate take-over
    // bit stay separate.
    return PF::read<std::int32_t>(earlier, 0) == PF::read<std::int32_t>(later, 0)
        && PF::read<std::uint32_t>(earlier, 4) == PF::read<std::uint32_t>(later, 4);
}

QString NormalizedFloatTranslator::string()
{
    const State state = propertyState();
    if (!hasLayout(state, Q_FUNC_INFO))
        return QString();
    const float value = PF::read<float>(state, ValueOffset);
    const float min = PF::read<float>(state, MinimumOffset);
    const float max = PF::read<float>(state, MaximumOffset);

    switch (PF::read<std::int32_t>(state, ScaleTypeOffset)) {
    case BalanceRatio: {
        // Works on the normalized value directly: 0.25 gives "75:100", 0.5 "100:100" and 0.75
        // "100:75".
        const float number = snapNearZero(value, min, max);
        if (number > 0.5f)
            return QString::asprintf("100:%.0f", double(150.0f - 100.0f * number));
        return QString::asprintf("%.0f:100", double(100.0f * number + 50.0f));
    }
    case SquaredMilliseconds: {
        const float u = snapNearZero(unnormalize(state, value), min, max);
        // The limit is 999.5 because "%.0f" would already print "1000 ms" from there; 999.6
        // appears as "1.00 s". Negative times stay in milliseconds.
        if (999.5f > u)
            return QString::asprintf("%.0f ms", double(u));
        return QString::asprintf("%.2f s", double(u * 0.001f));
    }
    case Logarithmic:
        return formatNumber(storedFormat(state), double(snapNearZero(unnormalize(state, value), min, max)));
    case FaderGain: {
        const float u = unnormalize(state, value);
        // The stored minimum is taken as the lowest level to show. With -60 the floor is a gain of
        // 0.001, so gain 0 prints as -60 instead of minus infinity.
        const float floorGain = float(std::pow(10.0, double(min) * 0.05));
        const float level = float(8.6858896 * std::log(double(std::max(floorGain, u))));
        return formatNumber(storedFormat(state), double(snapNearZero(level, min, max)));
    }
    default: {
        // The stored bounds go through the mapping as well (0 and 1 become -inf and 0 dB for gains).
        const float u = unnormalize(state, value);
        const float lower = unnormalize(state, min);
        const float upper = unnormalize(state, max);
        // The mapped bounds serve the zero snap alone, which looks at the sign of the lower one
        // and at whether the span exceeds 2.
        return formatNumber(storedFormat(state), double(snapNearZero(u, lower, upper)));
    }
    }
}

void NormalizedFloatTranslator::resetNonValueRelated()
{
    sendStateModify(State(NFUtils::ResetNonValueRelated, 0));
}

// Emits every signal without comparing old and new fields, so a listener may be told of a property
// that kept its value.
void NormalizedFloatTranslator::onStateChanged()
{
    emit valueChanged();
    emit stringChanged();
    emit softValueChanged();
    emit flashChanged();
    emit editableChanged();
    emit showSoftChanged();
    emit minimumChanged();
    emit maximumChanged();
    emit defaultValueChanged();
    Translator::onStateChanged();
}

void NormalizedFloatTranslator::setValue(float value, unsigned int source, unsigned int changeType)
{
    value = limit01(value);
    const State state = propertyState();
    if (!hasLayout(state, Q_FUNC_INFO))
        return;
    // With a step set, the value goes through display units, where it is rounded, and back: on a
    // linear 0..10 with step 1, 0.33 becomes 3.3, then 3, then 0.3.
    if (PF::read<float>(state, StepOffset) > 0.0f)
        value = normalize(state, unnormalize(state, value));
    // This is a request: modifyState() may record the sender and still leave the value where it
    // is.
    sendStateModify(NFUtils::makeChangeValue(value, source, int(changeType)));
}

float NormalizedFloatTranslator::value()
{
    return PF::readChecked<float>(propertyState(), PayloadSize, ValueOffset, Q_FUNC_INFO);
}

float NormalizedFloatTranslator::defaultValue()
{
    return PF::readChecked<float>(propertyState(), PayloadSize, DefaultValueOffset, Q_FUNC_INFO);
}

void NormalizedFloatTranslator::setDefaultValue(float defaultValue)
{
    sendStateModify(NFUtils::makeChangeDefaultValue(limit01(defaultValue)));
}

// Can differ from value() while a controller has not yet caught it.
float NormalizedFloatTranslator::softValue()
{
    return PF::readChecked<float>(propertyState(), PayloadSize, SoftValueOffset, Q_FUNC_INFO);
}

bool NormalizedFloatTranslator::showSoft()
{
    return PF::flagChecked(propertyState(), PayloadSize, PF::ShowSoftOffset, Q_FUNC_INFO);
}

void NormalizedFloatTranslator::resetSoftTakeOver()
{
    sendStateModify(State(NFUtils::ResetSoftTakeOver, 0));
}

void NormalizedFloatTranslator::setValueToDefault()
{
    const State state = propertyState();
    if (!hasLayout(state, Q_FUNC_INFO))
        return;
    // Sent as an ordinary value change, so it passes through the soft take-over step like any
    // other.
    sendStateModify(
        NFUtils::makeChangeValue(PF::read<float>(state, DefaultValueOffset), PF::ProgramSource, PF::SetToDefault));
}

void NormalizedFloatTranslator::storeState()
{
    const State state = propertyState();
    if (!hasLayout(state, Q_FUNC_INFO))
        return;
    // The value is captured here, at the call. restoreState() sends no number and takes whatever
    // is stored when its message is folded.
    sendStateModify(NFUtils::makeStoreValue(PF::read<float>(state, ValueOffset)));
}

void NormalizedFloatTranslator::restoreState()
{
    sendStateModify(State(NFUtils::RestoreValue, 0));
}

const char* NormalizedFloatTranslator::getType() const
{
    return "ContinuousValue";
}

QString NormalizedFloatTranslator::getText()
{
    return string();
}

int NormalizedFloatTranslator::lastChangeType()
{
    return PF::readChecked<std::int32_t>(propertyState(), PayloadSize, PF::LastChangeTypeOffset, Q_FUNC_INFO);
}

bool NormalizedFloatTranslator::flashing()
{
    return PF::flagChecked(propertyState(), PayloadSize, PF::FlashingOffset, Q_FUNC_INFO);
}

void NormalizedFloatTranslator::setFlashing(bool flashing)
{
    sendStateModify(NFUtils::makeFlashing(flashing));
}

bool NormalizedFloatTranslator::editable()
{
    return PF::flagChecked(propertyState(), PayloadSize, PF::EditableOffset, Q_FUNC_INFO);
}

void NormalizedFloatTranslator::setEditable(bool editable)
{
    sendStateModify(NFUtils::makeEditable(editable));
}

float NormalizedFloatTranslator::unnormalized()
{
    const State state = propertyState();
    return hasLayout(state, Q_FUNC_INFO) ? unnormalize(state, PF::read<float>(state, ValueOffset)) : 0.0f;
}

void NormalizedFloatTranslator::setUnnormalized(float u)
{
    const State state = propertyState();
    if (!hasLayout(state, Q_FUNC_INFO))
        return;
    // Rounded before the conversion, since normalize() does not apply the step.
    const float quantized = quantize(u, PF::read<float>(state, StepOffset));
    sendStateModify(NFUtils::makeChangeValue(normalize(state, quantized), PF::ProgramSource, PF::PlainChange));
}

void NormalizedFloatTranslator::setMinimum(float minimum)
{
    const State state = propertyState();
    if (!hasLayout(state, Q_FUNC_INFO))
        return;
    // The message always carries both bounds, so the other one is read and sent along unchanged.
    // To change both, use setRange(), which needs no read.
    sendStateModify(NFUtils::makeSetMinMax(minimum, PF::read<float>(state, MaximumOffset)));
}

void NormalizedFloatTranslator::setMaximum(float maximum)
{
    const State state = propertyState();
    if (!hasLayout(state, Q_FUNC_INFO))
        return;
    sendStateModify(NFUtils::makeSetMinMax(PF::read<float>(state, MinimumOffset), maximum));
}

void NormalizedFloatTranslator::setRange(float minimum, float maximum)
{
    sendStateModify(NFUtils::makeSetMinMax(minimum, maximum));
}

float NormalizedFloatTranslator::minimum()
{
    return PF::readChecked<float>(propertyState(), PayloadSize, MinimumOffset, Q_FUNC_INFO);
}

float NormalizedFloatTranslator::maximum()
{
    return PF::readChecked<float>(propertyState(), PayloadSize, MaximumOffset, Q_FUNC_INFO);
}

void NormalizedFloatTranslator::setShowSoft(bool show)
{
    sendStateModify(NFUtils::makeShowSoft(show));
}

// The result is computed here from the current payload and sent as an absolute value. The last two
// parameters are unused, so the value stops at limit and does not wrap.
void NormalizedFloatTranslator::incValue(float diff, float limit, float, bool)
{
    const State state = propertyState();
    if (!hasLayout(state, Q_FUNC_INFO))
        return;
    const float value = PF::read<float>(state, ValueOffset);
    float next;
    if (PF::read<std::int32_t>(state, ScaleTypeOffset) == Decibel) {
        // On this scale diff is in normalized units; on the others it is in display units, while
        // limit is normalized on both paths.
        next = limit01(std::min(value + diff, limit));
    } else {
        // On a linear 0..10 with step 1, 0.3 plus a diff of 1 gives 4, so 0.4. A diff of 0.4
        // rounds back to 3 and changes nothing.
        const float u = quantize(unnormalize(state, value) + diff, PF::read<float>(state, StepOffset));
        next = std::min(limit, normalize(state, u));
    }
    sendStateModify(NFUtils::makeChangeValue(next, PF::ProgramSource, PF::Increment));
}

void NormalizedFloatTranslator::decValue(float diff, float limit, float, bool)
{
    const State state = propertyState();
    if (!hasLayout(state, Q_FUNC_INFO))
        return;
    const float value = PF::read<float>(state, ValueOffset);
    float next;
    if (PF::read<std::int32_t>(state, ScaleTypeOffset) == Decibel) {
        // The mirror of incValue(): limit is now a floor, hence std::max.
        next = limit01(std::max(value - diff, limit));
    } else {
        const float u = quantize(unnormalize(state, value) - diff, PF::read<float>(state, StepOffset));
        next = std::max(limit, normalize(state, u));
    }
    sendStateModify(NFUtils::makeChangeValue(next, PF::ProgramSource, PF::Decrement));
}

// Sends the difference and leaves the sum to the fold, so it needs no read and, unlike incValue(),
// ignores the step.
void NormalizedFloatTranslator::inc(float delta)
{
    sendStateModify(NFUtils::makeIncDecValue(delta));
}

void NormalizedFloatTranslator::dec(float delta)
{
    // The sign alone carries the direction, so a negative delta raises the value and is recorded
    // as an increment.
    sendStateModify(NFUtils::makeIncDecValue(-delta));
}

float NormalizedFloatTranslator::zeroValue()
{
    const State state = propertyState();
    // The position of 0 on the scale: 0.25 for a linear -20..60. A range such as 10..20 that lacks
    // 0 gives the nearest end.
    return hasLayout(state, Q_FUNC_INFO) ? limit01(normalize(state, 0.0f)) : 0.0f;
}

void NormalizedFloatTranslator::setString(const QString& text)
{
    bool ok = false;
    const float parsed = text.toFloat(&ok);
    if (!ok) {
        // Nothing was stored, but the signal makes a bound field fetch the old text again. Text
        // with a unit, such as "250 ms", ends up here too.
        emit stringChanged();
        return;
    }
    const State state = propertyState();
    if (!hasLayout(state, Q_FUNC_INFO))
        return;
    State next = state.clone();
    // Only the value field of the clone changes. The soft value, source and change type keep their
    // old contents because a replace does not pass through modifyState().
    PF::write(next, ValueOffset, normalize(state, parsed));
    sendStateReplace(next);
}
