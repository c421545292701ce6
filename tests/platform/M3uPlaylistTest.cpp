// M3U playlists in the FMOD-shaped layer: the entry reader's lines, encodings, URLs and
// damage, read whole and in pieces, and an ".m3u" stream: tags without PCM.
#include "platform/fmod/FmodSound.h"
#include "platform/fmod/FmodSystem.h"
#include "platform/fmod/M3uEntryReader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace M3uPlaylistTest_cpp {

using namespace zem::fmod;
using Entries = std::vector<std::string>;

// An expected damagedLine of 0 means the text reads without damage; otherwise it is the line's
// number, counted from 1. The entries expected of a damaged text are those that came before the
// damage.
struct Case
{
    const char* label;
    std::string bytes;
    Entries entries;
    size_t damagedLine;
};

std::vector<Case> cases()
{
    // Exactly the longest line allowed. The two cases built on it test both sides of the limit:
    // this many bytes is an entry, one more byte is damage.
    const std::string longest(M3uEntryReader::kMostLineBytes, 'x');
    // The bytes \xED\xA0\x80 would encode a surrogate, which UTF-8 forbids, so that line is
    // expected as Latin-1, each byte becoming two: ED gives C3 AD. In the URL case %0A would
    // decode to a line feed and %zz is no escape, so that path keeps both as written. The text
    // with a NUL passes its length, 8 + 7 + 8 = 23, because a plain C string would end at the NUL.
    return {
        {"written by the program", "#EXTM3U\n\n#EXTINF:3:45,A - T\n/music/a.mp3\n", {"/music/a.mp3"}, 0},
        {"CR LF, CR and a last line without its end", "/a.mp3\r\n/b.mp3\r/c.mp3", {"/a.mp3", "/b.mp3", "/c.mp3"}, 0},
        {"blanks trimmed, blank and comment lines skipped",
         "\xEF\xBB\xBF  /a b.mp3\t \n \t \n  # note\n#EXTINF:1,x\n",
         {"/a b.mp3"},
         0},
        {"relative entries as written", "../x/y.mp3\nz.flac\n", {"../x/y.mp3", "z.flac"}, 0},
        {"file URLs",
         "file:///a%20b/c.mp3\nFILE://localhost/d.mp3\nfile:///e%0Af%zz.mp3\nhttp://h/i.mp3\n",
         {"/a b/c.mp3", "/d.mp3", "/e%0Af%zz.mp3", "http://h/i.mp3"},
         0},
        {"UTF-8 kept, Latin-1 converted",
         "/caf\xC3\xA9.mp3\n/caf\xE9.mp3\n/\xED\xA0\x80.mp3\n",
         {"/caf\xC3\xA9.mp3", "/caf\xC3\xA9.mp3", "/\xC3\xAD\xC2\xA0\xC2\x80.mp3"},
         0},
        {"a line of 4 KiB", longest + "\n", {longest}, 0},
        {"a line over 4 KiB", "/a.mp3\n" + longest + "x\n", {"/a.mp3"}, 2},
        {"a NUL byte", std::string("#EXTM3U\n/a.mp3\n/b\0.mp3\n", 23), {"/a.mp3"}, 3},
        {"nothing", "", {}, 0},
    };
}

TEST(M3uEntryReaderTest, ReadsEntriesWholeAndInPieces)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.label);
        M3uEntryReader whole;
        // finish() runs only if feed() succeeded. The empty text must pass too, as a feed of zero
        // bytes.
        const bool ok = whole.feed(c.bytes.data(), c.bytes.size()) && whole.finish();
        EXPECT_EQ(ok, c.damagedLine == 0);
        EXPECT_EQ(whole.damagedLine(), c.damagedLine);
        EXPECT_EQ(whole.damage().empty(), c.damagedLine == 0);
        EXPECT_EQ(whole.entries(), c.entries);

        // Byte by byte: a CR LF pair, a long line or a sequence cut in two reads the same.
        M3uEntryReader pieces;
        bool piecesOk = true;
        for (char byte : c.bytes)
            piecesOk = pieces.feed(&byte, 1) && piecesOk;
        piecesOk = pieces.finish() && piecesOk;
        EXPECT_EQ(piecesOk, ok);
        EXPECT_EQ(pieces.damagedLine(), c.damagedLine);
        EXPECT_EQ(pieces.entries(), c.entries);
    }
}

class M3uStreamTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(createSystem(&system), Ok);
        // The output is chosen before init(), as FMOD requires; this one needs no sound device.
        ASSERT_EQ(system->setOutput(OutputNoSoundNrt), Ok);
        ASSERT_EQ(system->init(1, 0, nullptr), Ok);
        ASSERT_TRUE(folder.isValid());
    }
    void TearDown() override { system->release(); }

    // Returns the path in the file system's encoding, for createStream(). The file is closed on
    // return, so its bytes are written out before the caller opens it.
    std::string write(const char* name, const QByteArray& bytes)
    {
        const QString path = folder.path() + QLatin1Char('/') + QLatin1String(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return QFile::encodeName(path).toStdString();
    }

    FmodSystem* system = nullptr;
    QTemporaryDir folder {QDir::tempPath() + QStringLiteral("/m3u-XXXXXX")};
};

TEST_F(M3uStreamTest, APlaylistIsASoundWithEntriesAndNoPcm)
{
    // The upper-case extension must be recognised as well.
    const std::string path = write("Set.M3U", "#EXTM3U\n/a.mp3\n/b.mp3\n");
    FmodSound* sound = nullptr;
    ASSERT_EQ(system->createStream(path.c_str(), 0xE080, nullptr, &sound), Ok);
    SoundType type = SoundTypeUnknown;
    // These start at values other than the expected ones, so a call that returns Ok without
    // filling them in fails the test.
    int channels = -1;
    int bits = -1;
    float rate = -1;
    unsigned int length = 1;
    EXPECT_EQ(sound->getFormat(&type, nullptr, &channels, &bits), Ok);
    EXPECT_EQ(type, SoundTypePlaylist);
    EXPECT_EQ(channels, 0);
    EXPECT_EQ(bits, 0);
    EXPECT_EQ(sound->getDefaults(&rate, nullptr), Ok);
    EXPECT_EQ(rate, 0.0f);
    EXPECT_EQ(sound->getLength(&length, TimeUnitPcm), Ok);
    EXPECT_EQ(length, 0u);
    char buffer[16];
    unsigned int read = 1;
    EXPECT_EQ(sound->readData(buffer, sizeof buffer, &read), ErrFileEof);
    EXPECT_EQ(read, 0u);

    Tag tag;
    ASSERT_EQ(sound->getTag("FILE", 1, &tag), Ok);
    // Tags are indexed from 0, so index 1 is the second entry and index 2 is past the end. The
    // text is taken by dataLength, without relying on a terminating NUL.
    EXPECT_EQ(std::string(static_cast<const char*>(tag.data), tag.dataLength), "/b.mp3");
    EXPECT_EQ(tag.type, TagTypePlaylist);
    EXPECT_EQ(tag.dataType, TagDataStringUtf8);
    EXPECT_EQ(sound->getTag("FILE", 2, &tag), ErrTagNotFound);
    EXPECT_EQ(sound->getTag("TITLE", 0, &tag), ErrTagNotFound);
    sound->release();
}

TEST_F(M3uStreamTest, ADamagedPlaylistIsRefused)
{
    // Seven bytes of a good line and then a NUL. The reader alone would keep the first entry, but
    // the stream must refuse the whole file and hand out no sound.
    const std::string path = write("bad.m3u", QByteArray("/a.mp3\n\0", 8));
    FmodSound* sound = nullptr;
    EXPECT_EQ(system->createStream(path.c_str(), 0xE080, nullptr, &sound), ErrFileBad);
    EXPECT_EQ(sound, nullptr);
}

} // namespace M3uPlaylistTest_cpp
