#include "PellorException.h"
#include "SharedUtils.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

int sign(int v)
{
    return (v > 0) - (v < 0);
}

void touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

/** Points QDir::tempPath() at a folder of its own for one test. */
class ScopedTempPath
{
public:
    ScopedTempPath()
        : m_previous(qgetenv("TMPDIR"))
    {
        qputenv("TMPDIR", m_dir.path().toLocal8Bit());
    }
    ~ScopedTempPath() { qputenv("TMPDIR", m_previous); }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
};

} // namespace

TEST(SharedUtils, RecognisesAudioFilesByExtension)
{
    struct Case
    {
        const char* path;
        bool audio;
    };
    const std::vector<Case> cases = {
        {"/music/song.mp3", true},       {"/music/SONG.MP3", true},      {"/music/a.m4a", true},
        {"/music/a.Flac", true},         {"/music/a.aiff", true},        {"/music/a.oga", true},
        {"/music/._song.mp3", false},    {"/music/a.wma", false},        {"/music/a.cda", false},
        {"/music/noextension", false},   {"/music.d/noextension", false}, {"/music/a.mp3.txt", false},
        {"relative.wav", true},          {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(isAudioFile(QFileInfo(QString::fromUtf8(c.path))), c.audio);
        EXPECT_EQ(isAudioFile(std::string(c.path)), c.audio);
    }
}

TEST(SharedUtils, SupportedFilesListHasTenEntries)
{
    const QString list = getSupportedFilesList();
    EXPECT_EQ(list, QStringLiteral("*.mp3;*.aif;*.aiff;*.wav;*.ogg;*.oga;*.flac;*.aac;*.mp4;*.m4a;"));
    EXPECT_EQ(list.split(QLatin1Char(';'), Qt::SkipEmptyParts).size(), 10);
}

TEST(SharedUtils, DecibelConversions)
{
    struct Case
    {
        double dB;
        double gain;
    };
    const std::vector<Case> cases = {{0.0, 1.0}, {-6.0, 0.501187}, {6.0, 1.995262}, {-20.0, 0.1}, {20.0, 10.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dB);
        EXPECT_NEAR(dBtoDouble(c.dB), c.gain, 1e-6);
        EXPECT_NEAR(doubleTodB(c.gain), c.dB, 1e-5);
    }
    EXPECT_EQ(dBtoDouble(0.0), 1.0);
    EXPECT_EQ(doubleTodB(1.0), 0.0);
    EXPECT_EQ(denormalFPU(), 0);
}

TEST(SharedUtils, DecibelTexts)
{
    EXPECT_EQ(displayDoubleAsdB(1.0), QStringLiteral("0.0 dB"));
    EXPECT_EQ(displayDoubleAsdB(0.5), QStringLiteral("-6.0 dB"));
    EXPECT_EQ(displayDoubleAsdB(2.0), QStringLiteral("6.0 dB"));
    EXPECT_EQ(displayDoubleAsdB(0.0), QStringLiteral("-infinity"));
}

TEST(SharedUtils, NaturalCompareOfOrdinaryNames)
{
    struct Case
    {
        const char* a;
        const char* b;
        int expected; // sign
    };
    const std::vector<Case> cases = {
        {"2 Intro", "10 Outro", -1},   // leading numbers by value
        {"9", "10", -1},
        {"Track 10", "Track 9", -1},   // later numbers compare as text
        {"abc", "ABC", 0},             // case is ignored
        {"abc", "abd", -1},
        {"10 b", "10 a", 1},           // same number: by text
        {"0 Intro", "abc", -1},        // a digit before a letter
        {"5 x", "abc", -1},
        {"(live) b", "a", 1},          // leading punctuation skipped
        {"song", "song 2", -1},
        {"", "", 0},                   // empty names are equal ...
        {"", "a", -1},                 // ... and come first
        {"a", "", 1},
        {"", "10", -1},
        {"12345678901234567890 a", "9 a", 1}, // numbers of any length
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " <> " + c.b);
        EXPECT_EQ(sign(naturalCompare(QString::fromUtf8(c.a), QString::fromUtf8(c.b))), c.expected);
    }
}

TEST(SharedUtils, SortingAMixedListByNaturalOrder)
{
    const QStringList expected = {"",         "1 One",     "2 Intro", "9 Lives",  "10 Outro", "abc",
                                  "ABD",      "_hidden",   "Track 10", "track 9", "Zebra"};
    QStringList names = expected;
    std::mt19937 random(7);
    std::shuffle(names.begin(), names.end(), random);
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return naturalCompare(a, b) < 0; });
    EXPECT_EQ(names, expected);
}

TEST(SharedUtils, NaturalCompareIsAStrictWeakOrder)
{
    // Includes names that made the plain number-then-text rule go round in
    // circles: signs, padding, punctuation before digits, zero, empty.
    const QStringList names = {"",      "___",  " ",    "10",   "9",    "_5",   "-5",  "3",    "_4",
                               "0abc",  "05",   "5",    " 5",   "+5",   "-0",   "0",   "a",    "A",
                               "a10",   "a9",   "10a",  "9z",   "00",   "ß",    "é",   "Z",    "-",
                               "-abc",  "1 1",  "01",   "1",    "1a",   "x 2",  "x 10"};
    for (const QString& a : names) {
        EXPECT_EQ(naturalCompare(a, a), 0) << a.toStdString();
        for (const QString& b : names) {
            const int ab = sign(naturalCompare(a, b));
            ASSERT_EQ(ab, -sign(naturalCompare(b, a))) << a.toStdString() << " / " << b.toStdString();
            for (const QString& c : names) {
                const int bc = sign(naturalCompare(b, c));
                const int ac = sign(naturalCompare(a, c));
                if (ab < 0 && bc < 0) {
                    ASSERT_LT(ac, 0) << a.toStdString() << " < " << b.toStdString() << " < " << c.toStdString();
                }
                if (ab == 0 && bc == 0) {
                    ASSERT_EQ(ac, 0) << a.toStdString() << " ~ " << b.toStdString() << " ~ " << c.toStdString();
                }
            }
        }
    }
}

TEST(SharedUtils, FileComparatorsCompareNamesOnly)
{
    EXPECT_LT(FileComparator<QString>::compareElements("/z/2 x.mp3", "/a/10 x.mp3"), 0);
    EXPECT_EQ(FileComparator<QString>::compareElements("/z/song.mp3", "song.MP3"), 0);
    EXPECT_LT(FileComparator<QFileInfo>::compareElements(QFileInfo("/z/2 x.mp3"), QFileInfo("/a/10 x.mp3")), 0);
}

TEST(SharedUtils, UniqueTempFileNameCountsUpPastExistingFiles)
{
    ScopedTempPath temp;
    const QString name = QStringLiteral(".raw");
    const QString first = getUniqueTempFileName(name);
    EXPECT_EQ(first, temp.path() + QStringLiteral("/0.raw"));
    touch(first);
    EXPECT_EQ(getUniqueTempFileName(name), temp.path() + QStringLiteral("/1.raw"));
}

TEST(SharedUtils, FindAudioFilesListsTheFolderInNaturalOrder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* name : {"10 b.mp3", "2 a.wav", "._2 a.wav", "notes.txt", "B.FLAC", "c.aac", ".hidden.ogg"})
        touch(dir.filePath(QString::fromUtf8(name)));
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
    touch(dir.filePath("sub/1 deep.mp3"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.mp3"));

    const QStringList expected = {dir.filePath("2 a.wav"), dir.filePath("10 b.mp3"), dir.filePath("B.FLAC"),
                                  dir.filePath("c.aac"), dir.filePath(".hidden.ogg")};
    EXPECT_EQ(findAudioFiles(dir.path()), expected);
    EXPECT_TRUE(findAudioFiles(dir.filePath("missing")).isEmpty());
}

TEST(SharedUtils, TimeTexts)
{
    struct Case
    {
        int ms;
        const char* text;
    };
    const std::vector<Case> cases = {
        {0, "0:00"},        {999, "0:00"},      {5000, "0:05"},        {59999, "0:59"},
        {65000, "1:05"},    {600000, "10:00"},  {3599999, "59:59"},    {3600000, "1:00:00"},
        {3725000, "1:02:05"}, {36610000, "10:10:10"},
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
