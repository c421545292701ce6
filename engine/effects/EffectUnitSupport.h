#pragma once
// Small helpers the effect units share for reading their observed properties.
#include "engine/core/EngineLog.h"
#include "foundation/state/Property.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/StringTranslator.h"

#include <QString>
#include <QtDebug>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace effectunits {

/** A constant's text as a number; false when the property holds no text or the text
    is not a finite number. */
inline bool readConstant(Property* property, double& value)
{
    auto* translator = property != nullptr ? dynamic_cast<StringTranslator*>(property->translator()) : nullptr;
    if (translator == nullptr)
        return false;
    const double read = double(translator->toFloat());
    if (!std::isfinite(read))
        return false;
    value = read;
    return true;
}

/** Whether a sample rate can time and size anything: finite and above 0. */
inline bool usableRate(double rate)
{
    return std::isfinite(rate) && rate > 0.0;
}

/** Four seconds of frames at rate, and never an empty ring (rings are indexed modulo
    their length). */
inline std::int32_t fourSecondRingLength(double rate)
{
    if (!usableRate(rate))
        return 1;
    return std::int32_t(std::max(1.0, std::min(std::trunc(4.0 * rate), 2.0e8)));
}

/** Stops observer observing each of properties and lets go of them. */
inline void stopObserving(Property::Observer* observer, std::initializer_list<zem::refptr<Property>*> properties)
{
    for (zem::refptr<Property>* property : properties) {
        if (*property)
            (*property)->removeObserver(observer);
        *property = nullptr;
    }
}

/** A constant's text as a number, finite or not (for callers that refuse with a
    message of their own); false when the property holds no text. */
inline bool readConstantText(Property* property, double& value)
{
    auto* translator = property != nullptr ? dynamic_cast<StringTranslator*>(property->translator()) : nullptr;
    if (translator == nullptr)
        return false;
    value = double(translator->toFloat());
    return true;
}

/** A gain constant's value; false when the property holds no text, and (with one
    warning naming unit and the constant) when the text is not a finite number. */
inline bool readGainConstant(Property* property, const char* unit, double& gain)
{
    double value = 0.0;
    if (!readConstantText(property, value))
        return false;
    if (!std::isfinite(value)) {
        qCWarning(lcEngine).noquote() << QString("%1: \"%2\" is not a number; kept")
                                             .arg(QString::fromUtf8(unit), QString::fromStdString(property->path()));
        return false;
    }
    gain = value;
    return true;
}

/** A master setting's normalised value (or its scaled value); false when the property
    holds no normalised float or the value is not finite. */
inline bool readNormalized(Property* property, double& value, bool scaled = false)
{
    auto* translator = property != nullptr ? dynamic_cast<NormalizedFloatTranslator*>(property->translator()) : nullptr;
    if (translator == nullptr)
        return false;
    const double read = double(scaled ? translator->unnormalized() : translator->value());
    if (!std::isfinite(read))
        return false;
    value = read;
    return true;
}

/** The " Hz" unit text through the current translation, copied for use on the audio
    thread (writer side: the translation allocates). */
template <std::size_t N>
void translateHertz(char (&target)[N])
{
    const juce::String text = TRANS(" Hz");
    const char* utf8 = text.toRawUTF8();
    const std::size_t whole = std::strlen(utf8);
    std::size_t length = std::min(whole, N - 1);
    if (length < whole) // cut at a character boundary
        while (length > 0 && (static_cast<unsigned char>(utf8[length]) & 0xC0u) == 0x80u)
            --length;
    std::memcpy(target, utf8, length);
    target[length] = '\0';
}

} // namespace effectunits
