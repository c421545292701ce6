#pragma once
#include <juce_core/juce_core.h>

/**
    Shows a warning with one OK button and waits until it is dismissed.

    JUCE's native dialog box needs JUCE's message loop, which never runs here
    (the windows are Qt's), so the box is Qt's, titled "Warning". It appears
    only on the thread of a widget application; anywhere else (no
    application, a core application, another thread) the message is logged
    as one line instead.
*/
void pellorSafeMessage(const juce::String& message);
