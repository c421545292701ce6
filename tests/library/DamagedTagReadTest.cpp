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
        {"category-of-one-letter.aif", foundByFuzzing("damaged-aiff-category-of-one-letter"),
         "is a damaged AIFF file: its cate chunk at byte 62 ends inside a category field"},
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
