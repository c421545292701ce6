/*
 * Finds tags by key in the metadata of one asset. A getter names its key in up to three key
 * spaces; firstOf tries them in turn through tagForKeyWithFormat, which scans the items
 * metaDataForFormat returns. The asset is created on the first lookup and shared by later ones. A
 * null QString means "not found" all the way up and sends firstOf on to the next key space,
 * whereas an empty but non-null string ends the search.
 */
#include "audiofiles/metadata/OSXTagReader.h"
#include "platform/avfoundation/AVMetadataKeys.h"
#include "platform/avfoundation/StringTransform.h"

#include <QTextCodec>

using namespace zem::platform;

namespace {

// Brings an item's key into the text form the lookup compares: common keys are ready strings,
// while a numeric key is turned into its four characters.
QString keyText(const AVMetadataItem& item, bool inCommonSpace)
{
    if (inCommonSpace)
        return item.commonKey;
    if (item.key.type() == QVariant::String)
        return item.key.toString();
    if (item.key.type() == QVariant::UInt)
        return stringForOSType(item.key.toUInt());
    return item.key.toString();
}

} // namespace

QString stringForOSType(unsigned long code)
{
    QByteArray bytes;
    for (int shift = 24; shift >= 0; shift -= 8) {
        // Zero bytes are skipped only until the first other byte, so 0x00414243 gives "ABC" and a
        // zero further on is kept. Code 0 gives empty text.
        const char byte = char((code >> shift) & 0xff);
        if (byte != 0 || !bytes.isEmpty())
            bytes.append(byte);
    }
    static QTextCodec* const macRoman = QTextCodec::codecForName("macintosh");
    return macRoman != nullptr ? macRoman->toUnicode(bytes) : QString::fromLatin1(bytes);
}

OSXTagReader::OSXTagReader(const std::string& filePath)
    : m_path(filePath)
{
}

OSXTagReader::~OSXTagReader() = default;

AVURLAsset* OSXTagReader::asset()
{
    if (m_path.empty())
        return nullptr;
    // The reader owns the asset, so the pointer returned is valid only while the reader lives.
    if (!m_urlAsset)
        m_urlAsset = std::make_unique<AVURLAsset>(QString::fromStdString(m_path));
    return m_urlAsset.get();
}

AVMetadataItemList OSXTagReader::metaDataForFormat(const QString& format)
{
    AVURLAsset* a = asset();
    if (a == nullptr)
        return {};
    // The test is for null, not for empty: only a null format selects the common key space.
    return format.isNull() ? a->commonMetadata() : a->metadataForFormat(format);
}

QString OSXTagReader::tagForKeyWithFormat(const QString& key, const QString& format)
{
    const bool inCommonSpace = format.isNull();
    QString result;
    for (const AVMetadataItem& item : metaDataForFormat(format)) {
        const bool isText = item.value.type() == QVariant::String;
        const bool isData = item.value.type() == QVariant::ByteArray;
        // An item whose value is neither text nor bytes is passed over even when its key matches,
        // so a later item with the same key can still answer.
        if ((!isText && !isData) || keyText(item, inCommonSpace) != key)
            continue;

        if (isData && key == QString::fromUtf8(AVMetadataiTunesMetadataKeyTrackNumber)) {
            // The atom holds the number as 16 bits, big-endian, after two pad bytes.
            const QByteArray data = item.value.toByteArray();
            // Bytes 00 00 01 2C give (1 << 8) | 0x2C = 300; the uchar casts keep bytes above 0x7F
            // from turning negative. With fewer than four bytes the result stays null, and
            // trackNumber goes on to the ID3 key.
            if (data.size() >= 4)
                result = QString::number((uint(uchar(data[2])) << 8) | uchar(data[3]));
        } else {
            result = item.stringValue();
        }
        // The first matching item decides, even if it gave no text.
        break;
    }

    // A null result must stay null for firstOf. Text made only of combining marks would be
    // stripped to nothing, so it is kept as it was.
    if (!result.isNull()) {
        const QString stripped = stripCombiningMarks(result);
        if (!stripped.isEmpty())
            result = stripped;
    }
    return result;
}

// A null key name skips that key space; getters use this where a tag is not looked up there.
QString OSXTagReader::firstOf(const char* common, const char* iTunes, const char* id3)
{
    if (common != nullptr) {
        const QString s = tagForKeyWithFormat(QString::fromUtf8(common), QString());
        if (!s.isNull())
            return s;
    }
    if (iTunes != nullptr) {
        const QString s =
            tagForKeyWithFormat(QString::fromUtf8(iTunes), QString::fromLatin1(AVMetadataFormatiTunesMetadata));
        if (!s.isNull())
            return s;
    }
    if (id3 != nullptr)
        return tagForKeyWithFormat(QString::fromUtf8(id3), QString::fromLatin1(AVMetadataFormatID3Metadata));
    return {};
}

QString OSXTagReader::title()
{
    return firstOf(AVMetadataCommonKeyTitle, AVMetadataiTunesMetadataKeySongName,
                   AVMetadataID3MetadataKeyOriginalFilename);
}

QString OSXTagReader::artist()
{
    return firstOf(AVMetadataCommonKeyArtist, AVMetadataiTunesMetadataKeyArtist,
                   AVMetadataID3MetadataKeyOriginalArtist);
}

QString OSXTagReader::album()
{
    return firstOf(AVMetadataCommonKeyAlbumName, AVMetadataiTunesMetadataKeyAlbum, AVMetadataID3MetadataKeyAlbumTitle);
}

QString OSXTagReader::trackNumber()
{
    return firstOf(nullptr, AVMetadataiTunesMetadataKeyTrackNumber, AVMetadataID3MetadataKeyTrackNumber);
}

QString OSXTagReader::bpm()
{
    return firstOf(nullptr, AVMetadataiTunesMetadataKeyBeatsPerMin, AVMetadataID3MetadataKeyBeatsPerMinute);
}

QString OSXTagReader::key()
{
    return firstOf(nullptr, iTunesFreeFormKeyInitialKey, AVMetadataID3MetadataKeyInitialKey);
}

QString OSXTagReader::genre()
{
    return firstOf(nullptr, AVMetadataiTunesMetadataKeyUserGenre, nullptr);
}

// This is the length stated in the ID3 tag, not one measured from the audio.
QString OSXTagReader::duration()
{
    return firstOf(nullptr, nullptr, AVMetadataID3MetadataKeyTime);
}

QString OSXTagReader::comment()
{
    return firstOf(nullptr, AVMetadataiTunesMetadataKeyUserComment, AVMetadataID3MetadataKeyComments);
}

QString OSXTagReader::type()
{
    return firstOf(nullptr, nullptr, AVMetadataID3MetadataKeyFileType);
}

QString OSXTagReader::bitrate()
{
    return {};
}

// The stored date text is returned as found, apart from the stripping of marks.
QString OSXTagReader::year()
{
    return firstOf(AVMetadataCommonKeyCreationDate, AVMetadataiTunesMetadataKeyReleaseDate,
                   AVMetadataID3MetadataKeyDate);
}

QString OSXTagReader::publisher()
{
    return firstOf(AVMetadataCommonKeyPublisher, AVMetadataiTunesMetadataKeyPublisher,
                   AVMetadataID3MetadataKeyPublisher);
}

QString OSXTagReader::fileName()
{
    return {};
}
