/*
 * Recognises audio files by extension, sorts names in natural order, lists a folder's audio files,
 * and formats gains and times. The comparators reduce their arguments to file names and pass them
 * to naturalCompare(), which builds a key for each name and compares group, leading number and
 * folded text in that order. findAudioFiles() joins the two halves: it filters with isAudioFile()
 * and sorts with the path comparator. Most JUCE overloads convert to Qt types and call the Qt
 * version, so the rules live in one place.
 */
#include "foundation/utils/SharedUtils.h"

#include "foundation/utils/PellorUtils.h"
#include "foundation/base/FoundationLog.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QThread>
#include <QVector>

#include <algorithm>
#include <cmath>

using Pellor::Utils::fromJuceString;
using Pellor::Utils::toJuceString;

namespace {

const char* const standardFileExtensions[] = {".mp3", ".aif", ".aiff", ".wav", ".ogg", ".oga", ".flac"};
const char* const AACSpecificFileExtensions[] = {".aac", ".mp4", ".m4a"};
const char* const winSpecificFileExtensions[] = {".wma", ".cda"};

// The array's length is deduced from the table, so adding an extension needs no count to be
// changed.
template <size_t N>
juce::StringArray toStringArray(const char* const (&table)[N])
{
    return juce::StringArray(table, int(N));
}

} // namespace

const juce::StringArray supportedFiles = toStringArray(standardFileExtensions);
const juce::StringArray AACSpecificFiles = toStringArray(AACSpecificFileExtensions);
const juce::StringArray winSpecificFiles = toStringArray(winSpecificFileExtensions);

namespace {

// The extension includes its dot. Only the standard and AAC tables decide, without regard to case:
// ".MP3" passes and ".wma" does not.
bool isSupportedExtension(const QString& extension)
{
    const juce::String text = toJuceString(extension);
    return supportedFiles.contains(text, true) || AACSpecificFiles.contains(text, true);
}

/** What a name is sorted by: its group, its leading number and its text. */
struct NaturalKey
{
    enum Group
    {
        Blank = 0,
        Numbered = 1,
        Text = 2
    };
    Group group = Blank;
    bool negative = false;
    QString digits;       // the leading number's digits without leading zeros
    QVector<uint> folded; // upper-cased code points from the first letter or digit on
};

NaturalKey naturalKey(const QString& name)
{
    NaturalKey key;
    // Whole code points, so that characters outside the 16-bit range are classified and
    // upper-cased correctly. Indices into points therefore need not match indices into name, and
    // the number below is searched for separately.
    const QVector<uint> points = name.toUcs4();
    int first = 0;
    while (first < points.size() && !QChar::isLetterOrNumber(points[first]))
        ++first;
    if (first == points.size())
        return key; // Blank: nothing to read
    key.folded.reserve(points.size() - first);
    for (int i = first; i < points.size(); ++i)
        key.folded.append(QChar::toUpper(points[i]));

    // A leading number as people write it: blanks, an optional sign, digits.
    int i = 0;
    while (i < name.size() && name.at(i).isSpace())
        ++i;
    if (i < name.size() && (name.at(i) == QLatin1Char('-') || name.at(i) == QLatin1Char('+'))) {
        key.negative = name.at(i) == QLatin1Char('-');
        ++i;
    }
    const int digitsStart = i;
    while (i < name.size() && name.at(i) >= QLatin1Char('0') && name.at(i) <= QLatin1Char('9'))
        ++i;
    // Anything else before the digits makes the name a text: "(12) x" has no leading number here,
    // and its folded text starts at "12) X".
    if (i == digitsStart) {
        key.group = NaturalKey::Text;
        key.negative = false;
        return key;
    }
    key.group = NaturalKey::Numbered;
    int significant = digitsStart;
    // Stops before the last digit, so "000" keeps one "0" instead of becoming empty. For "-07
    // Song" the key is negative with digits "7" and folded text "07 SONG".
    while (significant < i - 1 && name.at(significant) == QLatin1Char('0'))
        ++significant;
    key.digits = name.mid(significant, i - significant);
    if (key.digits == QLatin1String("0"))
        key.negative = false; // -0 is 0
    return key;
}

int sign(int value)
{
    return (value > 0) - (value < 0);
}

/** Compares two leading numbers of any length without converting them. */
int compareNumbers(const NaturalKey& a, const NaturalKey& b)
{
    if (a.negative != b.negative)
        return a.negative ? -1 : 1;
    // Without leading zeros the longer number is the larger, and at equal length the order of the
    // digits is the order of the values. So 2 comes before 10, and for negative numbers the result
    // is turned round: -10 comes before -3.
    int magnitude = sign(a.digits.size() - b.digits.size());
    if (magnitude == 0)
        magnitude = sign(a.digits.compare(b.digits));
    return a.negative ? -magnitude : magnitude;
}

// Compares code point by code point; when one text is the beginning of the other, the shorter
// comes first.
int compareFolded(const QVector<uint>& a, const QVector<uint>& b)
{
    const int n = std::min(a.size(), b.size());
    for (int i = 0; i < n; ++i)
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    return sign(a.size() - b.size());
}

} // namespace

bool isAudioFile(const QFileInfo& file)
{
    if (file.fileName().startsWith(QLatin1String("._")))
        return false;
    const QString path = file.filePath();
    // The search covers the whole path, so for a dotless name in a folder "a.b" the text tested is
    // ".b/" and the name, which matches no entry. A path without a dot cannot match either, since
    // each entry starts with one.
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    return isSupportedExtension(dot < 0 ? path : path.mid(dot));
}

bool isAudioFile(const juce::File& file)
{
    return isAudioFile(QFileInfo(fromJuceString(file.getFullPathName())));
}

bool isAudioFile(const std::string& path)
{
    return isAudioFile(QFileInfo(QString::fromUtf8(path.data(), int(path.size()))));
}

juce::String getSupportedFilesList()
{
    // Builds a wildcard filter such as "*.mp3;*.aif;", with a semicolon after the last pattern
    // too.
    juce::String list;
    for (const juce::StringArray* table : {&supportedFiles, &AACSpecificFiles})
        for (const juce::String& extension : *table)
            list << "*" << extension << ";";
    return list;
}

int denormalFPU()
{
    return 0;
}

double dBtoDouble(double dB)
{
    // Amplitude decibels, 20 per factor of ten: -20 dB gives 0.1 and 0 dB gives 1.
    return std::pow(10.0, dB * 0.05);
}

double doubleTodB(double gain)
{
    // The inverse of dBtoDouble() for gains above 0. A gain of 0 gives minus infinity and a
    // negative one NaN.
    return std::log10(gain) * 20.0;
}

juce::String displayDoubleAsdB(double gain)
{
    // Zero has no finite decibel value and gets a text of its own. Other gains show one decimal:
    // 0.5 gives "-6.0 dB" before translation.
    if (gain == 0.0)
        return juce::LocalisedStrings::translateWithCurrentMappings("-infinity");
    return juce::String(doubleTodB(gain), 1) + juce::LocalisedStrings::translateWithCurrentMappings(" dB");
}

int naturalCompare(const QString& a, const QString& b)
{
    const NaturalKey ka = naturalKey(a);
    const NaturalKey kb = naturalKey(b);
    // Blank names come before numbered ones, and those before texts, as the enum's values are
    // ordered.
    if (ka.group != kb.group)
        return ka.group < kb.group ? -1 : 1;
    if (ka.group == NaturalKey::Numbered) {
        const int byNumber = compareNumbers(ka, kb);
        if (byNumber != 0)
            return byNumber;
    }
    // Also decides between equal numbers: "02 x" and "2 x" both read as 2, and the folded text
    // then puts "02 x" first.
    return compareFolded(ka.folded, kb.folded);
}

int naturalCompare(const juce::String& a, const juce::String& b)
{
    return naturalCompare(fromJuceString(a), fromJuceString(b));
}

int FileComparator<QFileInfo>::compareElements(const QFileInfo& a, const QFileInfo& b)
{
    return naturalCompare(a.fileName(), b.fileName());
}

int FileComparator<QString>::compareElements(const QString& a, const QString& b)
{
    // Without a slash lastIndexOf() gives -1, so mid(0) keeps the whole string as the name.
    return naturalCompare(a.mid(a.lastIndexOf(QLatin1Char('/')) + 1), b.mid(b.lastIndexOf(QLatin1Char('/')) + 1));
}

namespace {

/** Null pointers sort first (and equal to each other); false when both are set. */
template <typename T>
bool compareNulls(const T* a, const T* b, int& result)
{
    if (a && b)
        return false;
    qCWarning(lcFoundation) << Q_FUNC_INFO << "Null entry in a sorted array";
    // A null a with a set b gives 0 - 1 = -1. The callers may dereference both pointers only after
    // a false return.
    result = (a != nullptr) - (b != nullptr);
    return true;
}

} // namespace

int FileComparator<juce::File>::compareElements(juce::File* a, juce::File* b)
{
    int result = 0;
    if (compareNulls(a, b, result))
        return result;
    return FileComparator<QFileInfo>::compareElements(QFileInfo(fromJuceString(a->getFullPathName())),
                                                      QFileInfo(fromJuceString(b->getFullPathName())));
}

int FileComparator<juce::String>::compareElements(juce::String* a, juce::String* b)
{
    int result = 0;
    if (compareNulls(a, b, result))
        return result;
    return FileComparator<QString>::compareElements(fromJuceString(*a), fromJuceString(*b));
}

QString getUniqueTempFileName(const QString& name)
{
    const QString folder = QDir::tempPath() + QDir::separator();
    // Counts up until a name is unused: for "x.wav" it tries "0x.wav", then "1x.wav". No file is
    // created, so a second call made before the caller writes one returns the same path.
    for (quint64 n = 0;; ++n) {
        const QString path = folder + QString::number(n) + name;
        if (!QFile::exists(path))
            return path;
    }
}

juce::String getUniqueTempFileName(juce::String name)
{
    return toJuceString(getUniqueTempFileName(fromJuceString(name)));
}

juce::String getUniqueTempFileName(const char* name)
{
    if (!name) {
        qCWarning(lcFoundation) << Q_FUNC_INFO << "No name given";
        name = "";
    }
    return getUniqueTempFileName(Pellor::Utils::juceStringFromUtf8(name));
}

QStringList findAudioFiles(const QString& folder)
{
    QStringList paths;
    if (folder.isEmpty()) {
        // QDir would read an empty name as the working folder.
        qCWarning(lcFoundation) << Q_FUNC_INFO << "No folder given";
        return paths;
    }
    // Hidden entries too: the audio-file test itself turns away "._" companions.
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden);
    for (const QFileInfo& entry : entries)
        if (isAudioFile(entry))
            paths.append(entry.absoluteFilePath());
    // Stable, so names that compare equal keep the folder's order.
    std::stable_sort(paths.begin(), paths.end(), [](const QString& a, const QString& b) {
        // Compares the names after the last slash. A strict "less than" is what the sort needs;
        // equal names must give false.
        return FileComparator<QString>::compareElements(a, b) < 0;
    });
    return paths;
}

std::vector<juce::String> findAudioFiles(const juce::File& folder)
{
    // An empty juce::File has an empty path, so it gives a logged warning and an empty result.
    const QStringList paths = findAudioFiles(fromJuceString(folder.getFullPathName()));
    std::vector<juce::String> result;
    result.reserve(size_t(paths.size()));
    for (const QString& path : paths)
        result.push_back(toJuceString(path));
    return result;
}

QString timeToHHMMSS(int milliseconds)
{
    // Each step takes off what the larger units already hold, and leftover milliseconds are cut.
    // For 3725000 this gives 1 hour, 62 - 60 = 2 minutes and 3725 - 3600 - 120 = 5 seconds, shown
    // as "1:02:05".
    const int hours = milliseconds / 3600000;
    const int minutes = milliseconds / 60000 - hours * 60;
    const int seconds = milliseconds / 1000 - hours * 3600 - minutes * 60;
    QString text;
    if (hours > 0)
        text += QString::number(hours) + QLatin1Char(':');
    // Minutes are padded only behind an hour, so 65000 reads "1:05" and not "01:05".
    if (hours > 0 && minutes < 10)
        text += QLatin1Char('0');
    text += QString::number(minutes) + QLatin1Char(':');
    if (seconds < 10)
        text += QLatin1Char('0');
    text += QString::number(seconds);
    return text;
}
