#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

/**
    A tooltip source with a second text for while Shift is held.

    Tooltips show only in the tooltip mode "FULL" (setTooltipMode); in any
    other mode, including the initial empty one, getTooltip() gives nothing.
*/
class PellorTooltipClient : public juce::TooltipClient
{
public:
    PellorTooltipClient();
    ~PellorTooltipClient() override;

    /**
        What a tooltip window shows: in the mode "FULL" the shifted text while
        ShiftState::mgr_ reports Shift held and the plain text otherwise; in
        any other mode an empty text.
    */
    juce::String getTooltip() override;

    /** The plain tooltip text. */
    virtual juce::String getTooltipText() const;
    /** The text for while Shift is held; the plain text when none is set. */
    virtual juce::String getShiftedTooltipText() const;

    /** Sets the plain tooltip text. */
    void setToolTipText(const juce::String& text);
    /** Sets the text for while Shift is held. */
    void setShiftedToolTipText(const juce::String& text);

    /** Sets the process-wide tooltip mode; "FULL" shows tooltips. Any thread. */
    static void setTooltipMode(const juce::String& mode);
    /** The process-wide tooltip mode; empty until set. Any thread. */
    static juce::String getTooltipMode();

private:
    juce::String tooltipText;
    juce::String shiftedTooltipText;
};
