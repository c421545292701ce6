#pragma once
// Small helpers the effect units share for reading their observed properties.
#include "foundation/state/Property.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/StringTranslator.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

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

/** A master setting's normalised value (or its scaled value); false when the property
    holds no normalised float or the value is not finite. */
inline bool readNormalized(Property* property, double& value, bool scaled = false)
{
    auto* translator =
        property != nullptr ? dynamic_cast<NormalizedFloatTranslator*>(property->translator()) : nullptr;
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
