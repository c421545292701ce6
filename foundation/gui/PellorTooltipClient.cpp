/*
 * Chooses the tooltip text from a process-wide mode, the Shift state and two texts held per
 * object. The mutex guards the mode alone, not the texts.
 */
#include "foundation/gui/PellorTooltipClient.h"

#include "foundation/utils/ShiftState.h"

#include <mutex>

namespace {

// Set by the application's settings, read by tooltip windows on the GUI thread.
std::mutex g_modeMutex;

// Built on first use. Callers must hold g_modeMutex for as long as they use the reference.
juce::String& tooltipMode()
{
    static juce::String mode;
    return mode;
}

} // namespace

PellorTooltipClient::PellorTooltipClient() = default;

PellorTooltipClient::~PellorTooltipClient() = default;

juce::String PellorTooltipClient::getTooltip()
{
    if (getTooltipMode() != "FULL")
        return {};
    // Loaded once, so the null check and the call use the same pointer; without a ShiftState the
    // plain text is shown.
    const ShiftState* shift = ShiftState::mgr_.load();
    if (shift && shift->isShiftDown())
        return getShiftedTooltipText();
    return getTooltipText();
}

juce::String PellorTooltipClient::getTooltipText() const
{
    return tooltipText;
}

juce::String PellorTooltipClient::getShiftedTooltipText() const
{
    // Falls back through the virtual getter, so a subclass's own plain text is used too.
    return shiftedTooltipText.isNotEmpty() ? shiftedTooltipText : getTooltipText();
}

void PellorTooltipClient::setToolTipText(const juce::String& text)
{
    tooltipText = text;
}

void PellorTooltipClient::setShiftedToolTipText(const juce::String& text)
{
    shiftedTooltipText = text;
}

void PellorTooltipClient::setTooltipMode(const juce::String& mode)
{
    std::lock_guard<std::mutex> lock(g_modeMutex);
    tooltipMode() = mode;
}

juce::String PellorTooltipClient::getTooltipMode()
{
    std::lock_guard<std::mutex> lock(g_modeMutex);
    // The returned copy is made before the lock is released.
    return tooltipMode();
}
