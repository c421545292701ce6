/*
 * Reads the tags of one media file through TagLib and sorts them into key-space lists. Both public
 * getters go through load(), which reads the file once and picks loadMp4() or loadId3() by its
 * first bytes, so one of the two format lists stays empty. Each reader fills its own list and
 * copies items with a common name into m_common. The getters are const but fill mutable members
 * without a lock, so first calls must not overlap.
 */
#include "platform/avfoundation/AVURLAsset.h"
#include "platform/avfoundation/AVMetadataKeys.h"
#include <QFile>
#include <taglib/commentsframe.h>
#include <taglib/id3v2frame.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>

namespace zem {
namespace platform {

namespace {

QString fromTagLib(const TagLib::String& s)
{
    return QString::fromUtf8(s.toCString(true));
}

// Packs the bytes first to last, so "trkn" becomes 0x74726b6e. The caller passes exactly four
// bytes; with more, the earliest would be shifted out.
uint fourCharCode(const QByteArray& latin1)
{
    uint code = 0;
    for (char c : latin1)
        code = (code << 8) | uchar(c);
    return code;
}

struct CommonName
{
    const char* key;
    const char* commonKey;
};

// The iTunes atoms and ID3 frames that the common key space names.
const CommonName iTunesCommonNames[] = {
    {AVMetadataiTunesMetadataKeySongName, AVMetadataCommonKeyTitle},
    {AVMetadataiTunesMetadataKeyArtist, AVMetadataCommonKeyArtist},
    {AVMetadataiTunesMetadataKeyAlbum, AVMetadataCommonKeyAlbumName},
    {AVMetadataiTunesMetadataKeyReleaseDate, AVMetadataCommonKeyCreationDate},
    {AVMetadataiTunesMetadataKeyPublisher, AVMetadataCommonKeyPublisher},
};
const CommonName id3CommonNames[] = {
    {"TIT2", AVMetadataCommonKeyTitle},
    {"TPE1", AVMetadataCommonKeyArtist},
    {AVMetadataID3MetadataKeyAlbumTitle, AVMetadataCommonKeyAlbumName},
    {"TDRC", AVMetadataCommonKeyCreationDate},
    {"TYER", AVMetadataCommonKeyCreationDate},
    {AVMetadataID3MetadataKeyPublisher, AVMetadataCommonKeyPublisher},
};

template <size_t N>
QString commonKeyFor(const CommonName (&names)[N], const QString& key)
{
    for (const CommonName& name : names)
        if (key == QString::fromUtf8(name.key))
            return QString::fromLatin1(name.commonKey);
    return {};
}

// A file too short to hold the magic gives a shorter read, which compares unequal.
bool startsWith(const QString& path, int offset, const QByteArray& magic)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset))
        return false;
    return file.read(magic.size()) == magic;
}

// Number pairs as the iTunes atom stores them: 16-bit big-endian values after two pad bytes.
QByteArray numberPairData(const TagLib::MP4::Item::IntPair& pair)
{
    // Track 3 of 12 becomes 00 00 00 03 00 0c 00 00; the last two bytes stay zero.
    QByteArray data(8, '\0');
    data[2] = char((pair.first >> 8) & 0xff);
    data[3] = char(pair.first & 0xff);
    data[4] = char((pair.second >> 8) & 0xff);
    data[5] = char(pair.second & 0xff);
    return data;
}

} // namespace

AVURLAsset::AVURLAsset(const QString& path)
    : m_path(path)
{
}

AVMetadataItemList AVURLAsset::metadataForFormat(const QString& format) const
{
    load();
    if (format == QLatin1String(AVMetadataFormatiTunesMetadata))
        return m_iTunes;
    if (format == QLatin1String(AVMetadataFormatID3Metadata))
        return m_id3;
    return {};
}

AVMetadataItemList AVURLAsset::commonMetadata() const
{
    load();
    return m_common;
}

void AVURLAsset::load() const
{
    if (m_loaded)
        return;
    // Set before reading, so a missing or unreadable file is not tried again by this asset.
    m_loaded = true;
    if (m_path.isEmpty() || !QFile::exists(m_path))
        return;
    // An MP4 file begins with a four-byte box size, so its "ftyp" type sits at offset 4.
    if (startsWith(m_path, 4, "ftyp"))
        loadMp4();
    else if (startsWith(m_path, 0, "ID3"))
        loadId3();
}

void AVURLAsset::loadMp4() const
{
    // The false skips parsing of audio properties, as only tags are needed.
    TagLib::MP4::File file(QFile::encodeName(m_path).constData(), false);
    if (!file.isValid() || file.tag() == nullptr)
        return;
    const TagLib::MP4::ItemMap& map = file.tag()->itemMap();
    for (auto it = map.begin(); it != map.end(); ++it) {
        const QByteArray atom(it->first.to8Bit(false).c_str());
        const TagLib::MP4::Item& item = it->second;
        AVMetadataItem entry;
        if (atom.size() == 4)
            entry.key = fourCharCode(atom);
        else
            entry.key = QString::fromUtf8(atom.mid(atom.lastIndexOf(':') + 1)); // a free-form name

        // These atoms hold numbers or flags rather than text, so they are converted by name before
        // the general text case, which keeps only the first string.
        if (atom == "trkn" || atom == "disk")
            entry.value = numberPairData(item.toIntPair());
        else if (atom == "tmpo")
            entry.value = QString::number(item.toInt());
        else if (atom == "cpil" || atom == "pgap" || atom == "pcst")
            entry.value = QString::number(item.toBool() ? 1 : 0);
        else if (!item.toStringList().isEmpty())
            entry.value = fromTagLib(item.toStringList().front());
        else
            continue; // pictures and numbers nobody asks for

        const QString keyText = QString::fromLatin1(atom);
        entry.commonKey = commonKeyFor(iTunesCommonNames, keyText);
        m_iTunes.append(entry);
        // A common item carries its common name as its key too, in place of the four-character
        // code.
        if (!entry.commonKey.isEmpty())
            m_common.append({entry.commonKey, entry.commonKey, entry.value});
    }
}

void AVURLAsset::loadId3() const
{
    TagLib::MPEG::File file(QFile::encodeName(m_path).constData(), false);
    // With false, TagLib returns null for a file without an ID3v2 tag instead of creating an empty
    // one.
    TagLib::ID3v2::Tag* tag = file.isValid() ? file.ID3v2Tag(false) : nullptr;
    if (tag == nullptr)
        return;
    for (TagLib::ID3v2::Frame* frame : tag->frameList()) {
        const QString id = QString::fromLatin1(QByteArray(frame->frameID().data(), int(frame->frameID().size())));
        AVMetadataItem entry;
        entry.key = id;
        // COMM starts with neither T nor W, so without this case comments would end up as raw
        // data.
        if (auto* comment = dynamic_cast<TagLib::ID3v2::CommentsFrame*>(frame))
            entry.value = fromTagLib(comment->text());
        else if (id.startsWith('T') || id.startsWith('W'))
            entry.value = fromTagLib(frame->toString());
        else {
            // The rendered bytes include the frame header, not just the frame's content.
            const TagLib::ByteVector raw = frame->render();
            entry.value = QByteArray(raw.data(), int(raw.size()));
        }
        // Frames are not merged: a repeated frame, or TDRC beside TYER, gives several items with
        // the same common key.
        entry.commonKey = commonKeyFor(id3CommonNames, id);
        m_id3.append(entry);
        if (!entry.commonKey.isEmpty())
            m_common.append({entry.commonKey, entry.commonKey, entry.value});
    }
}

} // namespace platform
} // namespace zem
