// Damaged WAV and AIFF files given to the library's tag reader, for their tags as a folder
// is added and for their sound as a song is analysed: each is refused in one logged line
// naming the file and its damage, before TagLib or the FMOD layer opens it, and FFmpeg is
// never asked to. The reader then reads the next file as before.
#include "library/tags/TagReader.h"
#include "tests/common/AllocationCounter.h"
#include "tests/common/DamagedAudioFiles.h"
#include "tests/common/FfmpegOpenHooks.h"
#include "tests/common/TaggedFormatFiles.h"
#include "tests/library/support/TagFixtures.h"
#include "tests/library/support/TypedLogCapture.h"

#include <gtest/gtest.h>

namespace DamagedTagReadTest_cpp {

// No tag read of a file of a few hundred bytes needs more at once than this.
constexpr std::size_t kMostBytesAtOnce = size_t(64) << 20;

/** A file the decoders' fuzz harness found, as the bytes a test writes. */
QByteArray foundByFuzzing(const char* name)
{
    const damagedfiles::Bytes bytes = damagedfiles::foundByFuzzing(name);
    EXPECT_GT(bytes.getSize(), 0u) << name;
    return QByteArray(static_cast<const char*>(bytes.getData()), int(bytes.getSize()));
}

QByteArray asBytes(const damagedfiles::Bytes& bytes)
{
    EXPECT_GT(bytes.getSize(), 0u);
    return QByteArray(static_cast<const char*>(bytes.getData()), int(bytes.getSize()));
}

TEST(DamagedTagReadTest, ADamagedWavOrAiffIsRefusedInOneLineBeforeAnyBackEndOpensIt)
{
    struct Case
    {
        const char* fileName;
        QByteArray bytes;
        const char* said;
    };
    const QByteArray wav = foundByFuzzing("damaged-wav-list-claims-2-gb");
    const Case cases[] = {
        {"list-claims-2-gb.wav", wav, "is a damaged WAV file: its LIST chunk at byte 60 claims 2147483674 bytes"},
        {"list-claims-2-gb.mp3", wav, "is a damaged WAV file: its LIST chunk at byte 60"},
        {"category-before-the-sound.aif",
         asBytes(damagedfiles::tableFile("aiff-category-of-one-letter-before-the-sound")),
         "is a damaged AIFF file: its cate chunk at byte 38 ends inside a category field"},
        // TagLib keeps a record of every chunk: a million empty ones took it 192 MB.
        {"5000-empty-chunks.wav", asBytes(damagedfiles::tableFile("wav-5000-empty-chunks")),
         "is a damaged WAV file: it holds more than 1024 chunks in its 40068 bytes"},
        {"no-sound.wav", asBytes(damagedfiles::tableFile("rf64-ds64-gives-no-sound")),
         "is a damaged WAV file: its data chunk at byte 72 holds no sound"},
        {"sound-offset-past-its-end.aif", asBytes(damagedfiles::tableFile("aiff-sound-offset-past-its-end")),
         "is a damaged AIFF file: its SSND chunk at byte 38 holds no sound"},
    };
    tagtest::AudioServices services;
    const auto folder = tagtest::makeScratchFolder();
    TagReader reader(zem::refptr<StateMap>(), {});
    for (const Case& c : cases) {
        const QString path = folder->filePath(QLatin1String(c.fileName));
        ASSERT_TRUE(taggedfiles::writeBytes(path, c.bytes));
        for (bool forAnalysis : {false, true}) {
            SCOPED_TRACE(std::string(c.fileName) + (forAnalysis ? " for its sound" : " for its tags"));
            librarytest::TypedLogCapture log;
            AllocationCounter::resetLargest();
            EXPECT_FALSE(reader.setFile(path, forAnalysis, true));
            ASSERT_EQ(log.problems().size(), 1) << log.problems().join('\n').toStdString();
            EXPECT_TRUE(log.problems().front().startsWith(QStringLiteral("Not read: %1 %2").arg(path, c.said)))
                << log.problems().front().toStdString();
            EXPECT_EQ(ffmpegopens::of(QFile::encodeName(path).toStdString()), 0);
            if (AllocationCounter::countsMalloc()) {
                EXPECT_LE(AllocationCounter::largest(), kMostBytesAtOnce);
            }
        }
    }

    // The AIFF fuzzing found, whose damaged category chunk lies after its sound, is read: the
    // chunk is cut from the readers' view.
    const QString cut = folder->filePath(QStringLiteral("category-of-one-letter.aif"));
    ASSERT_TRUE(taggedfiles::writeBytes(cut, foundByFuzzing("damaged-aiff-category-of-one-letter")));
    for (bool forAnalysis : {false, true}) {
        SCOPED_TRACE(forAnalysis ? "the cut AIFF for its sound" : "the cut AIFF for its tags");
        librarytest::TypedLogCapture log;
        EXPECT_TRUE(reader.setFile(cut, forAnalysis, true));
        EXPECT_TRUE(log.problems().isEmpty()) << log.problems().join('\n').toStdString();
        EXPECT_EQ(reader.tag(AbstractReader::Artist), QStringLiteral("category-of-one-letter"));
    }

    // A whole file after them reads as before.
    const taggedfiles::Format whole = taggedfiles::oddChunkFormats().front();
    const QString path = folder->filePath(QLatin1String(whole.fileName));
    ASSERT_TRUE(whole.make(path));
    for (bool forAnalysis : {false, true}) {
        librarytest::TypedLogCapture log;
        ASSERT_TRUE(reader.setFile(path, forAnalysis, true));
        EXPECT_EQ(reader.tag(AbstractReader::Title), QLatin1String(taggedfiles::texts().title));
        EXPECT_TRUE(log.problems().isEmpty()) << log.problems().join('\n').toStdString();
    }
    reader.closeFile();
}

} // namespace DamagedTagReadTest_cpp
