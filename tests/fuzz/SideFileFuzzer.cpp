// libFuzzer harness: the ".tqd" side files next to music.
#include "tests/fuzz/FuzzHarness.h"
#include "tests/fuzz/targets/SideFileTarget.h"

namespace {

// Makes side files through the peak file manager and by hand, then passes fuzzed bytes to the
// target with the scratch folder. The manager works on the path seed.mp3 in that folder, and what
// it wrote is read back and stored as a seed.
void seeds(const QString& folder)
{
    const QString scratch = fuzzharness::scratch();
    const juce::File audio(Pellor::Utils::toJuceString(scratch + QStringLiteral("/seed.mp3")));
    const juce::File sideFile(PeakFileManagerImp::getPeakFileName(audio));
    PeakFileManagerImp manager;
    Metadata metadata;
    const char* const texts[] = {"Artist",           "Title", "Album", "3",    "128.0", "Am", "House", "215000",
                                 "Comment \xc3\xa9", "MP3",   "320",   "2009", "Label"};
    // Texts are matched to fields by position, so the table needs at least MetaFile entries in the
    // order of EMetaData.
    for (int i = 0; i < MetaFile; ++i)
        metadata[EMetaData(i)] = juce::String::fromUTF8(texts[i]);
    manager.writeMetadata(audio, metadata);
    juce::MemoryBlock data;
    sideFile.loadFileAsData(data);
    fuzzharness::writeSeed(folder, QStringLiteral("metadata.tqd"),
                           QByteArray(static_cast<const char*>(data.getData()), int(data.getSize())));

    const char peaks[] = "\x10\x20\x30\x40\x50\x60\x70\x7f";
    // The literal has nine bytes with its closing zero; the length 8 leaves that one out.
    manager.writeAudioData(audio, juce::MemoryBlock(peaks, 8), 127.5);
    sideFile.loadFileAsData(data);
    fuzzharness::writeSeed(folder, QStringLiteral("peaks.tqd"),
                           QByteArray(static_cast<const char*>(data.getData()), int(data.getSize())));
    // An old version with nine texts, and one below the oldest readable version.
    static const char version5[] = "\x05\0\0\0\x01"
                                   "A\0T\0Al\0"
                                   "1\0"
                                   "120\0"
                                   "C\0G\0"
                                   "1000\0"
                                   "c\0"
                                   "\x01\x02";
    // The size is passed because zero bytes separate the texts and would end a plain C string
    // early; minus one drops the literal's own closing zero. The pieces must stay separate
    // literals: \0 directly before 120 would be read as octal \012 and a 0.
    fuzzharness::writeSeed(folder, QStringLiteral("version5.tqd"), QByteArray(version5, sizeof version5 - 1));
    static const char version4[] = "\x04\0\0\0\x01\x41";
    fuzzharness::writeSeed(folder, QStringLiteral("version4.tqd"), QByteArray(version4, sizeof version4 - 1));
}

void run(const QByteArray& bytes)
{
    fuzztargets::runSideFile(bytes, fuzzharness::scratch());
}

} // namespace

ZORVANE_FUZZ_HARNESS(seeds, run)
