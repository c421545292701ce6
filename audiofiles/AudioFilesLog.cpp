/*
 * Defines the logging category that the tempo and beat code uses.
 */
#include "audiofiles/AudioFilesLog.h"

Q_LOGGING_CATEGORY(lcAudioFiles, "zorvane.audiofiles")
