#pragma once
// The audio files' Qt logging category, so QT_LOGGING_RULES="zorvane.audiofiles.*=false" silences it alone.
// Messages that go to juce::Logger stay there.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcAudioFiles)
