#pragma once
// Small helpers shared by the engine, the controls, the readers and the
// library: the audio-file test, decibel conversions, natural-order name
// comparison, temporary names, folder scans, time texts and a warning box.
// Each helper taking JUCE types gives the same answers as its Qt twin.
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

/** The standard audio extensions (".mp3", ".aif", ".aiff", ".wav", ".ogg", ".oga", ".flac"), in this order. */
extern const juce::StringArray supportedFiles;
/** The extensions of the AAC family (".aac", ".mp4", ".m4a"), in this order. */
extern const juce::StringArray AACSpecificFiles;
/** Extensions of formats only another platform plays (".wma", ".cda"); not consulted here. */
extern const juce::StringArray winSpecificFiles;

/** True for a file whose extension is a supported audio format (any letter case); names starting with "._" are not. */
bool isAudioFile(const QFileInfo& file);
/** The same test on a JUCE file. */
bool isAudioFile(const juce::File& file);
/** The same test on a path given as bytes (UTF-8). */
bool isAudioFile(const std::string& path);

/** The file-dialog filter of the supported formats: "*.mp3;*.aif;...;*.m4a;", ten items each ending in ";". */
juce::String getSupportedFilesList();

/** Does nothing; denormals need no special handling here. Returns 0. */
int denormalFPU();

/** The linear gain of dB decibels: 10^(dB / 20). */
double dBtoDouble(double dB);
/** The decibels of a linear gain: 20 * log10(gain). */
double doubleTodB(double gain);
/**
    A gain as decibel text with one decimal ("-6.0 dB"), or "-infinity" for 0.
    Both words go through JUCE's current translation mappings.
*/
juce::String displayDoubleAsdB(double gain);

/**
    Orders names the way a person reads them: negative when a sorts before b,
    0 when they are equivalent, positive after.

    Names that start with a number come first, in the order of that number; a
    name without a leading number sorts by its text, from its first letter or
    digit on, ignoring case. Names equal in number are ordered by text. Empty
    names, and names with neither letters nor digits, come before all others.
    The order is a strict weak order, so sorting with it is well defined.
*/
int naturalCompare(const QString& a, const QString& b);
/** The same order on JUCE strings. */
int naturalCompare(const juce::String& a, const juce::String& b);

/** Natural-order comparison of files (by file name) or paths (by the text after the last "/"). */
template <typename T>
struct FileComparator;

template <>
struct FileComparator<QFileInfo>
{
    static int compareElements(const QFileInfo& a, const QFileInfo& b);
};

template <>
struct FileComparator<QString>
{
    static int compareElements(const QString& a, const QString& b);
};

/** Orders JUCE files by name, for sorting arrays of file pointers (juce::OwnedArray); null sorts first. */
template <>
struct FileComparator<juce::File>
{
    static int compareElements(juce::File* a, juce::File* b);
};

/** Orders JUCE paths by their last element, for sorting arrays of string pointers; null sorts first. */
template <>
struct FileComparator<juce::String>
{
    static int compareElements(juce::String* a, juce::String* b);
};

/** A path in the temporary folder, "<n>" + name for the lowest n whose file does not exist. */
QString getUniqueTempFileName(const QString& name);
/** The same name as a JUCE string. */
juce::String getUniqueTempFileName(juce::String name);
/** The same for a UTF-8 literal, which would otherwise fit both string types. */
juce::String getUniqueTempFileName(const char* name);

/** The audio files directly inside folder, as full paths in natural order; none for an empty folder name. */
QStringList findAudioFiles(const QString& folder);
/** The same for a JUCE folder. */
std::vector<juce::String> findAudioFiles(const juce::File& folder);

/** A play time as text: "m:ss", or "h:mm:ss" from one hour on. */
QString timeToHHMMSS(int milliseconds);
