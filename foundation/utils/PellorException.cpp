/*
 * Builds the exception from a JUCE string through its UTF-8 form.
 */
#include "foundation/utils/PellorException.h"

#include <juce_core/juce_core.h>

PellorException::PellorException(const juce::String& message)
    : std::runtime_error(message.toStdString())
{
}
