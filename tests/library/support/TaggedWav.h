#pragma once
// A user's tagged music as the tests need it: a PCM WAV file (tests/library/support/TagFixtures.h)
// that TagLib has given an artist and a title.
#include "tests/library/support/TagFixtures.h"

#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <QFile>
#include <QString>

#include <vector>

namespace tagtest {

/** Writes the 16-bit samples (frame by frame, channels interleaved) as a WAV file tagged with
    artist and title; false when the file or its tags could not be written. */
inline bool writeTaggedWav(const QString& path, const std::vector<qint16>& samples, int channels, int rate,
                           const char* artist, const char* title)
{
    if (!writeWav(path, samples, channels, rate))
        return false;
    TagLib::FileRef file(QFile::encodeName(path).constData(), false);
    if (file.isNull())
        return false;
    file.tag()->setArtist(artist);
    file.tag()->setTitle(title);
    return file.save();
}

} // namespace tagtest
