/*
 * Checks the shared helpers: audio file detection, decibel and time texts, natural sorting, temp
 * names, folder listing, exceptions, messages and tooltips. Many tests are tables of cases run
 * through one loop, with SCOPED_TRACE naming the case that fails. Where a helper exists for both
 * Qt and JUCE types, both forms are held to the same expectation. The small scoped classes at the
 * top change process-wide state (TMPDIR, JUCE translations, tooltip mode, shift-state manager) in
 * their constructor and undo it in their destructor, so they must be alive before the call under
 * test and must not overlap with another test in the same process.
 */
#include "foundation/utils/PellorException.h"
#include "foundation/gui/PellorTooltipClient.h"
#include "foundation/utils/PellorUtils.h"
#include "foundation/utils/SharedUtils.h"
#include "foundation/gui/SafeMessage.h"
#include "foundation/utils/ShiftState.h"

#include "tests/common/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

namespace SharedUtilsTest_cpp {

using Pellor::Utils::fromJuceString;
using Pellor::Utils::toJuceString;

// Reduces a comparator's result to -1, 0 or 1, because a comparator promises a direction and not a
// magnitude: 5 gives 1 - 0 = 1, and -5 gives 0 - 1 = -1.
int sign(int v)
{
    return (v > 0) - (v < 0);
}

// Opening for writing creates the file, and the QFile closes it on return. A failed ASSERT leaves
// this function alone: the test is marked as failed, but the caller runs on.
void touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

/** Points QDir::tempPath() at a folder of its own for one test. */
class ScopedTempPath
{
public:
    // Both members are initialised before the body changes TMPDIR, so the new folder is created in
    // the former temp location and m_previous holds the former value.
    ScopedTempPath()
        : m_previous(qgetenv("TMPDIR"))
    {
        qputenv("TMPDIR", m_dir.path().toLocal8Bit());
    }
    // TMPDIR is put back first; m_dir is destroyed after this body and removes the folder with the
    // files the test left in it.
    ~ScopedTempPath() { qputenv("TMPDIR", m_previous); }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
};

/** Installs JUCE translations for one test. */
class ScopedMappings
{
public:
    // JUCE takes ownership of the mappings object, so it is not deleted here. The false makes the
    // lookup of keys case-sensitive.
    explicit ScopedMappings(const char* text)
    {
        juce::LocalisedStrings::setCurrentMappings(new juce::LocalisedStrings(juce::String::fromUTF8(text), false));
    }
    // Passing null deletes the installed mappings and leaves JUCE without translations; mappings
    // that were set before the test do not come back.
    ~ScopedMappings() { juce::LocalisedStrings::setCurrentMappings(nullptr); }
};

/** A shift-state manager the test holds down or releases; installed while it lives. */
class FakeShiftState : public ShiftState
{
public:
    // Registers this object as the global manager. The destructor sets the pointer to null and not
    // to an earlier manager, so two of these must not be nested.
    FakeShiftState() { ShiftState::mgr_ = this; }
    ~FakeShiftState() override { ShiftState::mgr_ = nullptr; }
    bool isShiftDown() const override { return down; }
    bool down = false;
};

/** Sets the process-wide tooltip mode for one test and restores the previous one. */
class ScopedTooltipMode
{
public:
    // The former mode is read in the initialiser list, before the body replaces it; reading it
    // later would save the test's own mode.
    explicit ScopedTooltipMode(const char* mode)
        : m_previous(PellorTooltipClient::getTooltipMode())
    {
        PellorTooltipClient::setTooltipMode(mode);
    }
    ~ScopedTooltipMode() { PellorTooltipClient::setTooltipMode(m_previous); }

private:
    juce::String m_previous;
};

TEST(SharedUtils, RecognisesAudioFilesByExtension)
{
    struct Case
    {
        const char* path;
        bool audio;
    };
    // Beyond the extension itself, the cases fix what must not count: a name starting with "._", a
    // dot in a folder name (/music.d/noextension), and an extension that is not the last one
    // (a.mp3.txt). Case is ignored.
    const std::vector<Case> cases = {
        {"/music/song.mp3", true},       {"/music/SONG.MP3", true},
        {"/music/a.m4a", true},          {"/music/a.Flac", true},
        {"/music/a.aiff", true},         {"/music/a.oga", true},
        {"/music/._song.mp3", false},    {"/music/a.wma", false},
        {"/music/a.cda", false},         {"/music/noextension", false},
        {"/music.d/noextension", false}, {"/music/a.mp3.txt", false},
        {"relative.wav", true},          {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(isAudioFile(QFileInfo(QString::fromUtf8(c.path))), c.audio);
        EXPECT_EQ(isAudioFile(std::string(c.path)), c.audio);
        EXPECT_EQ(isAudioFile(juce::File(juce::String::fromUTF8(c.path))), c.audio);
    }
}

TEST(SharedUtils, ExtensionTablesKeepTheirOrder)
{
    EXPECT_EQ(supportedFiles, juce::StringArray({".mp3", ".aif", ".aiff", ".wav", ".ogg", ".oga", ".flac"}));
    EXPECT_EQ(AACSpecificFiles, juce::StringArray({".aac", ".mp4", ".m4a"}));
    EXPECT_EQ(winSpecificFiles, juce::StringArray({".wma", ".cda"}));
}

// The expected text is the seven entries of supportedFiles followed by the three of
// AACSpecificFiles; those of winSpecificFiles are absent. The text ends in a semicolon, so
// SkipEmptyParts is needed to count 10 parts and not 11.
TEST(SharedUtils, SupportedFilesListHasTenEntries)
{
    const juce::String list = getSupportedFilesList();
    EXPECT_EQ(list, juce::String("*.mp3;*.aif;*.aiff;*.wav;*.ogg;*.oga;*.flac;*.aac;*.mp4;*.m4a;"));
    EXPECT_EQ(fromJuceString(list).split(QLatin1Char(';'), Qt::SkipEmptyParts).size(), 10);
}

TEST(SharedUtils, DecibelConversions)
{
    struct Case
    {
        double dB;
        double gain;
    };
    // The pairs follow gain = 10^(dB / 20), so -6 dB is 10^-0.3 = 0.501187, rounded to six
    // decimals.
    const std::vector<Case> cases = {{0.0, 1.0}, {-6.0, 0.501187}, {6.0, 1.995262}, {-20.0, 0.1}, {20.0, 10.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dB);
        EXPECT_NEAR(dBtoDouble(c.dB), c.gain, 1e-6);
        // The tolerance is wider than for the gain because the table's rounding grows on the way
        // back: an error of 5e-7 at a gain of 0.5 is about 8.7e-6 dB, just under 1e-5.
        EXPECT_NEAR(doubleTodB(c.gain), c.dB, 1e-5);
    }
    // Unity gain has to be exact in both directions, without a tolerance, so that 0 dB leaves a
    // value unchanged.
    EXPECT_EQ(dBtoDouble(0.0), 1.0);
    EXPECT_EQ(doubleTodB(1.0), 0.0);
    EXPECT_EQ(denormalFPU(), 0);
}

TEST(SharedUtils, DecibelTexts)
{
    EXPECT_EQ(displayDoubleAsdB(1.0), juce::String("0.0 dB"));
    // 20 * log10(0.5) is -6.02, shown with one decimal. A gain of 0 has no finite level and gets a
    // text without the unit.
    EXPECT_EQ(displayDoubleAsdB(0.5), juce::String("-6.0 dB"));
    EXPECT_EQ(displayDoubleAsdB(2.0), juce::String("6.0 dB"));
    EXPECT_EQ(displayDoubleAsdB(0.0), juce::String("-infinity"));
    // An undefined number keeps the unit: the platform writes it its own way.
    EXPECT_TRUE(displayDoubleAsdB(-1.0).endsWith(" dB"));
    EXPECT_FALSE(displayDoubleAsdB(-1.0).containsAnyOf("0123456789"));
}

TEST(SharedUtils, DecibelTextsFollowTheCurrentTranslation)
{
    // The unit's key includes its leading space. The number is not translated: a gain of 0.1 is
    // -20.0 dB, and just the unit after it changes.
    const ScopedMappings mappings("language: Test\n\"-infinity\" = \"minus unendlich\"\n\" dB\" = \" Dezibel\"\n");
    EXPECT_EQ(displayDoubleAsdB(0.0), juce::String("minus unendlich"));
    EXPECT_EQ(displayDoubleAsdB(0.1), juce::String("-20.0 Dezibel"));
}

TEST(SharedUtils, NaturalCompareOfOrdinaryNames)
{
    struct Case
    {
        const char* a;
        const char* b;
        int expected; // sign
    };
    // A number counts by value only at the start of a name: "9" comes before "10", yet "Track 10"
    // comes before "Track 9" because '1' is less than '9'. The 20-digit number exceeds a signed
    // 64-bit integer, so a conversion to one would overflow.
    const std::vector<Case> cases = {
        {"2 Intro", "10 Outro", -1}, // leading numbers by value
        {"9", "10", -1},
        {"Track 10", "Track 9", -1}, // later numbers compare as text
        {"abc", "ABC", 0},           // case is ignored
        {"abc", "abd", -1},
        {"10 b", "10 a", 1},    // same number: by text
        {"0 Intro", "abc", -1}, // a digit before a letter
        {"0 z", "5 a", -1},     // a leading 0 against another number
        {"00 b", "0 a", 1},     // two leading zeros: by text
        {"5 x", "abc", -1},
        {"(live) b", "a", 1}, // leading punctuation skipped
        {"song", "song 2", -1},
        {"", "", 0},   // empty names are equal ...
        {"", "a", -1}, // ... and come first
        {"a", "", 1},
        {"", "10", -1},
        {"12345678901234567890 a", "9 a", 1}, // numbers of any length
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " <> " + c.b);
        EXPECT_EQ(sign(naturalCompare(QString::fromUtf8(c.a), QString::fromUtf8(c.b))), c.expected);
        EXPECT_EQ(sign(naturalCompare(juce::String::fromUTF8(c.a), juce::String::fromUTF8(c.b))), c.expected);
    }
}

TEST(SharedUtils, SortingAMixedListByNaturalOrder)
{
    // No two of these names compare as equal. That matters because std::sort may swap equal
    // elements, which would make the expected order ambiguous. "_hidden" sorts as "hidden",
    // between "ABD" and "Track 10".
    const QStringList expected = {"",    "1 One",   "2 Intro",  "9 Lives", "10 Outro", "abc",
                                  "ABD", "_hidden", "Track 10", "track 9", "Zebra"};
    QStringList names = expected;
    std::mt19937 random(7);
    std::shuffle(names.begin(), names.end(), random);
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return naturalCompare(a, b) < 0; });
    EXPECT_EQ(names, expected);
}

// Tries all 34 * 34 * 34 = 39304 triples. std::sort has undefined behaviour with a comparator that
// breaks these rules, so any change to naturalCompare must keep them; add names here that exercise
// a new rule.
TEST(SharedUtils, NaturalCompareIsAStrictWeakOrder)
{
    // Includes names that made the plain number-then-text rule go round in
    // circles: signs, padding, punctuation before digits, zero, empty.
    const QStringList names = {"",   "___", " ",  "10",   "9",   "_5", "-5",  "3",  "_4",  "0abc", "05", "5",
                               " 5", "+5",  "-0", "0",    "a",   "A",  "a10", "a9", "10a", "9z",   "00", "ß",
                               "é",  "Z",   "-",  "-abc", "1 1", "01", "1",   "1a", "x 2", "x 10"};
    for (const QString& a : names) {
        EXPECT_EQ(naturalCompare(a, a), 0) << a.toStdString();
        for (const QString& b : names) {
            const int ab = sign(naturalCompare(a, b));
            // Swapping the arguments must flip the sign, and equal must stay equal.
            ASSERT_EQ(ab, -sign(naturalCompare(b, a))) << a.toStdString() << " / " << b.toStdString();
            for (const QString& c : names) {
                const int bc = sign(naturalCompare(b, c));
                const int ac = sign(naturalCompare(a, c));
                if (ab < 0 && bc < 0) {
                    ASSERT_LT(ac, 0) << a.toStdString() << " < " << b.toStdString() << " < " << c.toStdString();
                }
                // Equality has to carry over as well. The mixed case a < b with b equal to c needs
                // no check of its own: if c were equal to a or before it, another triple of the
                // loop would fail.
                if (ab == 0 && bc == 0) {
                    ASSERT_EQ(ac, 0) << a.toStdString() << " ~ " << b.toStdString() << " ~ " << c.toStdString();
                }
            }
        }
    }
}

// The folders are chosen to contradict the names: by whole path, "/z/2 x.mp3" would come after
// "/a/10 x.mp3".
TEST(SharedUtils, FileComparatorsCompareNamesOnly)
{
    EXPECT_LT(FileComparator<QString>::compareElements("/z/2 x.mp3", "/a/10 x.mp3"), 0);
    EXPECT_EQ(FileComparator<QString>::compareElements("/z/song.mp3", "song.MP3"), 0);
    EXPECT_LT(FileComparator<QFileInfo>::compareElements(QFileInfo("/z/2 x.mp3"), QFileInfo("/a/10 x.mp3")), 0);
}

// Checks agreement between the two families, not a fixed result; the order itself is pinned by the
// naturalCompare tests. The JUCE forms take pointers, hence the named variables whose addresses
// are passed.
TEST(SharedUtils, JuceFileComparatorsMatchTheQtOnes)
{
    struct Case
    {
        const char* a;
        const char* b;
    };
    const std::vector<Case> cases = {
        {"/z/2 x.mp3", "/a/10 x.mp3"}, {"/z/song.mp3", "/a/SONG.mp3"}, {"/a/Track 10.mp3", "/a/Track 9.mp3"},
        {"/b/_x.wav", "/a/x.wav"},     {"/m/Café.mp3", "/m/cafe.mp3"}, {"/a/b", "/a/b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " <> " + c.b);
        const QString qa = QString::fromUtf8(c.a);
        const QString qb = QString::fromUtf8(c.b);
        juce::String ja = toJuceString(qa);
        juce::String jb = toJuceString(qb);
        juce::File fa(ja);
        juce::File fb(jb);
        EXPECT_EQ(sign(FileComparator<juce::String>::compareElements(&ja, &jb)),
                  sign(FileComparator<QString>::compareElements(qa, qb)));
        EXPECT_EQ(sign(FileComparator<juce::File>::compareElements(&fa, &fb)),
                  sign(FileComparator<QFileInfo>::compareElements(QFileInfo(qa), QFileInfo(qb))));
    }
}

TEST(SharedUtils, JuceArraysSortWithTheFileComparators)
{
    // The folders run from z down to w, so sorting by whole path would put a.aac first instead of
    // "2 a.wav".
    const juce::StringArray paths = {"/z/10 b.mp3", "/y/2 a.wav", "/x/B.flac", "/w/a.aac"};
    const juce::StringArray expectedNames = {"2 a.wav", "10 b.mp3", "a.aac", "B.flac"};

    // OwnedArray stores pointers and deletes the objects itself, and its sort hands those pointers
    // to compareElements.
    juce::OwnedArray<juce::File> files;
    juce::OwnedArray<juce::String> texts;
    for (const juce::String& path : paths) {
        files.add(new juce::File(path));
        texts.add(new juce::String(path));
    }
    FileComparator<juce::File> byFileName;
    FileComparator<juce::String> byLastElement;
    files.sort(byFileName);
    texts.sort(byLastElement);
    for (int i = 0; i < expectedNames.size(); ++i) {
        EXPECT_EQ(files[i]->getFileName(), expectedNames[i]) << i;
        EXPECT_EQ(texts[i]->fromLastOccurrenceOf("/", false, false), expectedNames[i]) << i;
    }
}

TEST(SharedUtils, NullEntriesSortFirstWithOneLogLine)
{
    juce::String text("/a/b.mp3");
    juce::File file(text);
    LogCapture log;
    EXPECT_LT(FileComparator<juce::String>::compareElements(nullptr, &text), 0);
    EXPECT_GT(FileComparator<juce::File>::compareElements(&file, nullptr), 0);
    EXPECT_EQ(FileComparator<juce::File>::compareElements(nullptr, nullptr), 0);
    // One line for each call, not for each null: the last call has two null entries and still adds
    // one line.
    EXPECT_EQ(log.count("Null entry"), 3);
}

TEST(SharedUtils, UniqueTempFileNameCountsUpPastExistingFiles)
{
    ScopedTempPath temp;
    const QString name = QStringLiteral(".raw");
    const QString first = getUniqueTempFileName(name);
    EXPECT_EQ(first, temp.path() + QStringLiteral("/0.raw"));
    // Occupies the name just returned, which moves the next call from 0 to 1.
    touch(first);
    EXPECT_EQ(getUniqueTempFileName(name), temp.path() + QStringLiteral("/1.raw"));
}

TEST(SharedUtils, UniqueTempFileNameAsJuceString)
{
    ScopedTempPath temp;
    const juce::String name = juce::String::fromUTF8("_Tëst.raw");
    const juce::String first = getUniqueTempFileName(name);
    EXPECT_EQ(fromJuceString(first), temp.path() + QString::fromUtf8("/0_Tëst.raw"));
    EXPECT_TRUE(juce::File(first).create().wasOk());
    EXPECT_EQ(fromJuceString(getUniqueTempFileName(name)), temp.path() + QString::fromUtf8("/1_Tëst.raw"));
    // A literal takes the JUCE form too.
    EXPECT_EQ(getUniqueTempFileName(".raw"), toJuceString(temp.path() + QStringLiteral("/0.raw")));
}

TEST(SharedUtils, FindAudioFilesListsTheFolderInNaturalOrder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Two of these must be left out: "._2 a.wav" for its prefix and notes.txt for its extension.
    // ".hidden.ogg" stays in, although its name starts with a dot, and sorts as "hidden" after
    // "c.aac".
    for (const char* name : {"10 b.mp3", "2 a.wav", "._2 a.wav", "notes.txt", "B.FLAC", "c.aac", ".hidden.ogg"})
        touch(dir.filePath(QString::fromUtf8(name)));
    // The search must not descend into "sub", and "folder.mp3" must not be listed, being a folder
    // despite its extension.
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
    touch(dir.filePath("sub/1 deep.mp3"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.mp3"));

    const QStringList expected = {dir.filePath("2 a.wav"), dir.filePath("10 b.mp3"), dir.filePath("B.FLAC"),
                                  dir.filePath("c.aac"), dir.filePath(".hidden.ogg")};
    EXPECT_EQ(findAudioFiles(dir.path()), expected);
    EXPECT_TRUE(findAudioFiles(dir.filePath("missing")).isEmpty());

    std::vector<juce::String> expectedJuce;
    for (const QString& path : expected)
        expectedJuce.push_back(toJuceString(path));
    EXPECT_EQ(findAudioFiles(juce::File(toJuceString(dir.path()))), expectedJuce);
    EXPECT_TRUE(findAudioFiles(juce::File(toJuceString(dir.filePath("missing")))).empty());
}

TEST(SharedUtils, FindAudioFilesWithoutAFolderFindsNothing)
{
    LogCapture log;
    EXPECT_TRUE(findAudioFiles(QString()).isEmpty());
    EXPECT_TRUE(findAudioFiles(juce::File()).empty());
    EXPECT_EQ(log.count("No folder given"), 2);
}

TEST(SharedUtils, TimeTexts)
{
    struct Case
    {
        int ms;
        const char* text;
    };
    // Milliseconds are cut off, not rounded: 59999 is still 0:59. Hours appear from 3600000 on,
    // and only then are minutes padded to two digits: 3725000 ms is 3725 s = 3600 + 2 * 60 + 5, so
    // 1:02:05.
    const std::vector<Case> cases = {
        {0, "0:00"},       {999, "0:00"},      {5000, "0:05"},       {59999, "0:59"},      {65000, "1:05"},
        {600000, "10:00"}, {3599999, "59:59"}, {3600000, "1:00:00"}, {3725000, "1:02:05"}, {36610000, "10:10:10"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(timeToHHMMSS(c.ms), QString::fromLatin1(c.text)) << c.ms;
}

TEST(SharedUtils, ExceptionCarriesItsText)
{
    try {
        throw PellorException(QStringLiteral("Couldn't read IpodDB chunk size for1684170861"));
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Couldn't read IpodDB chunk size for1684170861");
    }
}

TEST(SharedUtils, ExceptionTextFromEveryStringType)
{
    // The non-ASCII characters show that what() holds UTF-8 whichever string type came in. Each
    // temporary exception lives until the end of its statement, so the pointer from what() stays
    // valid for the comparison.
    const char* const utf8 = "Couldn't read chunk “mhit” – Ärger";
    EXPECT_STREQ(PellorException(juce::String::fromUTF8(utf8)).what(), utf8);
    EXPECT_STREQ(PellorException(QString::fromUtf8(utf8)).what(), utf8);
    EXPECT_STREQ(PellorException(utf8).what(), utf8);
}

TEST(SharedUtils, SafeMessageWithoutWidgetsIsOneLogLine)
{
    // The test program runs a core application: no widgets, so no box.
    LogCapture log;
    pellorSafeMessage(juce::String::fromUTF8("Disk full\nCannot record – stopped"));
    // An ASSERT, because first() below needs a message to exist. The line break of the text is
    // expected as a backslash and an n, which keeps the message on one log line.
    ASSERT_EQ(log.messages().size(), 1);
    EXPECT_TRUE(log.messages().first().contains(QString::fromUtf8("Disk full\\nCannot record – stopped")))
        << log.messages().first().toStdString();
}

TEST(SharedUtils, TooltipTexts)
{
    struct Case
    {
        const char* mode;
        bool withManager;
        bool shiftDown;
        const char* shifted; // shifted text set on the client
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"FULL", false, false, "Shifted", "Plain"}, // no manager: Shift counts as released
        {"FULL", true, false, "Shifted", "Plain"},
        {"FULL", true, true, "Shifted", "Shifted"},
        {"FULL", true, true, "", "Plain"}, // no shifted text: the plain one
        {"", true, true, "Shifted", ""},   // no mode: nothing
        {"NONE", true, false, "Shifted", ""},
        {"full", true, false, "Shifted", ""}, // the mode is matched exactly
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.withManager ? " manager" : " no manager") + (c.shiftDown ? " down" : ""));
        const ScopedTooltipMode mode(c.mode);
        // Stays empty for the cases without a manager, so mgr_ remains null there. Otherwise the
        // manager goes away at the end of each pass, which the check after the loop confirms.
        std::unique_ptr<FakeShiftState> shift;
        if (c.withManager) {
            shift = std::make_unique<FakeShiftState>();
            shift->down = c.shiftDown;
        }
        PellorTooltipClient client;
        client.setToolTipText("Plain");
        client.setShiftedToolTipText(c.shifted);
        // Calls through the base class, the way JUCE's tooltip window does, so the override is
        // what gets tested. getTooltipText below gives the plain text whatever the mode and the
        // Shift key say.
        juce::TooltipClient& asJuceSees = client;
        EXPECT_EQ(asJuceSees.getTooltip(), juce::String(c.expected));
        EXPECT_EQ(client.getTooltipText(), juce::String("Plain"));
    }
    EXPECT_EQ(ShiftState::mgr_.load(), nullptr);
}

// Neither text is set, so the shifted text has to fall back on the virtual getTooltipText. A
// fallback that read the stored plain text would miss the override and give an empty string.
TEST(SharedUtils, TooltipClientAsksTheOverriddenPlainText)
{
    struct Dynamic : PellorTooltipClient
    {
        juce::String getTooltipText() const override { return "Level -3 dB"; }
    };
    const ScopedTooltipMode mode("FULL");
    FakeShiftState shift;
    shift.down = true;
    Dynamic client;
    EXPECT_EQ(client.getShiftedTooltipText(), juce::String("Level -3 dB"));
    EXPECT_EQ(client.getTooltip(), juce::String("Level -3 dB"));
}

} // namespace SharedUtilsTest_cpp
