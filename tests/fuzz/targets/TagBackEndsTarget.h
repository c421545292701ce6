#pragma once
// Fuzz target: a music file of any extension the tag readers take, opened by each
// back end and by the tag reader (for tags, then for PCM), and its 16 tags read.
#include "audiofiles/decoding/FModImp.h"
#include "audiofiles/sidefiles/PeakFileManagerImp.h"
#include "foundation/base/PellorSingleton.h"
#include "library/tags/AACTagReader.h"
#include "library/tags/FMODReaderImpl.h"
#include "library/tags/TagLibReaderImpl.h"
#include "library/tags/TagReader.h"
#include "library/tags/WMATagReader.h"
#include "tests/fuzz/targets/FuzzInput.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace fuzztargets {

/** The extensions the first input byte chooses from (modulo their count). */
inline const std::vector<const char*>& tagExtensions()
{
    static const std::vector<const char*> extensions {".mp3", ".wav", ".flac", ".ogg", ".oga",  ".m4a",
                                                      ".mp4", ".aac", ".wma",  ".aif", ".aiff", ".m3u"};
    return extensions;
}

/** Ends the run as a crash when a tag reader broke a promise. */
inline void expectOfTags(bool kept, const char* promise)
{
    if (kept)
        return;
    std::fprintf(stderr, "tag reader broke its promise: %s\n", promise);
    std::abort();
}

/** The 16 tags of a back end: any text, but a closed back end answers none. */
inline int readAllTags(AbstractReader& reader)
{
    int answered = 0;
    for (int t = 0; t < AbstractReader::TagCount; ++t)
        answered += reader.tag(AbstractReader::Tags(t)).isEmpty() ? 0 : 1;
    expectOfTags(reader.tagNameList().isEmpty(), "no tag names");
    return answered;
}

/** What the tag readers made of a file. */
struct TagOutcome
{
    int opened = 0;
    int tags = 0;
    int entries = 0;
};

/** Input: one byte choosing the extension, then the file's bytes (written to folder/input<extension>). */
inline TagOutcome runTagBackEnds(const QByteArray& bytes, const QString& folder)
{
    TagOutcome outcome;
    if (Pellor::Singleton<FModImp>::theInstance_ == nullptr)
        Pellor::Singleton<FModImp>::create();
    if (Pellor::Singleton<PeakFileManagerImp>::theInstance_ == nullptr)
        Pellor::Singleton<PeakFileManagerImp>::create();
    InputCursor input(bytes);
    const char* extension = tagExtensions()[input.byte() % tagExtensions().size()];
    const QString fileName = folder + QStringLiteral("/input") + QString::fromLatin1(extension);
    if (!writeFile(fileName, input.rest()))
        return outcome;

    TagLibReaderImpl taglib;
    FMODReaderImpl fmod;
    AACTagReader aac;
    WMATagReader wma;
    for (AbstractReader* reader : std::vector<AbstractReader*> {&taglib, &fmod, &aac, &wma}) {
        if (reader->setFile(fileName)) {
            ++outcome.opened;
            outcome.tags += readAllTags(*reader);
            // PCM, a few bytes of it, from the decoding back ends.
            if (reader->openPCM()) {
                float left[64];
                float right[64];
                const unsigned int bytesRead = reader->readPCM(left, right, 64);
                expectOfTags(bytesRead <= 64, "no more PCM than asked for");
            }
            reader->closeFile();
        }
        expectOfTags(reader->tag(AbstractReader::Title).isEmpty(), "a closed back end answers nothing");
    }

    TagReader front(zem::refptr<StateMap>(), {});
    for (bool needPCM : {false, true}) {
        if (!front.setFile(fileName, needPCM, true))
            continue;
        for (int t = 0; t < AbstractReader::TagCount; ++t)
            outcome.tags += front.tag(AbstractReader::Tags(t)).isEmpty() ? 0 : 1;
        for (int n = 0; n < 100000; ++n) {
            const QString entry = front.tagByName(QStringLiteral("FILE"), n);
            if (entry.isEmpty())
                break;
            expectOfTags(!entry.contains(QChar(0)), "no NUL in an entry");
            ++outcome.entries;
        }
    }
    front.closeFile();
    return outcome;
}

} // namespace fuzztargets
