/*
 * Collects a track's metadata from up to three sources into the caller's Metadata, which is not
 * cleared first. The order in loadMetadatas matters: the iPod's database comes first, then the
 * tags read through FMOD, then the AAC-family tags, and a later source overwrites the fields it
 * sets even with empty text. Each source function returns early, leaving the map alone, when the
 * file is not its kind or cannot be opened. The fallback artist and the file name are set last,
 * once the sources have had their turn. The genre table serves both setGenreString and the numeric
 * genres found in ID3v2 frames.
 */
#include "audiofiles/metadata/MetadataReader.h"
#include "audiofiles/decoding/FModAudioFormat.h"
#include "audiofiles/decoding/FModAudioFormatReader.h"
#include "audiofiles/metadata/IPodManagerImp.h"
#include "audiofiles/decoding/OSXAudioFormat.h"
#include "audiofiles/decoding/OSXAudioFormatReader.h"
#include "foundation/base/PellorSingleton.h"
#include "platform/ffmpeg/ChunkWalk.h"

#include <memory>

namespace {

// ID3v1 genre names with the later extensions; 133 has no name here.
// clang-format off
const char* const genreNames[] = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz", "Metal",
    "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno", "Industrial",
    "Alternative", "Ska", "Death metal", "Pranks", "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop",
    "Vocal", "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental", "Acid", "House", "Game",
    "Sound Clip", "Gospel", "Noise", "Alt. Rock", "Bass", "Soul", "Punk", "Space", "Meditative",
    "Instrumental pop", "Instrumental rock", "Ethnic", "Gothic", "Darkwave", "Techno-Industrial",
    "Electronic", "Pop-Folk", "Eurodance", "Dream", "Southern Rock", "Comedy", "Cult", "Gangsta",
    "Top 40", "Christian Rap", "Pop/Funk", "Jungle", "Native American", "Cabaret", "New Wave",
    "Psychedelic", "Rave", "Showtunes", "Trailer", "Lo-Fi", "Tribal", "Acid Punk", "Acid Jazz", "Polka",
    "Retro", "Musical", "Rock & Roll", "Hard Rock", "Folk", "Folk-Rock", "National Folk", "Swing",
    "Fast Fusion", "Bebop", "Latin", "Revival", "Celtic", "Bluegrass", "Avantgarde", "Gothic Rock",
    "Progressive Rock", "Psychedelic Rock", "Symphonic Rock", "Slow Rock", "Big Band", "Chorus",
    "Easy Listening", "Acoustic", "Humour", "Speech", "Chanson", "Opera", "Chamber music", "Sonata",
    "Symphony", "Booty Bass", "Primus", "Porn Groove", "Satire", "Slow Jam", "Club", "Tango", "Samba",
    "Folklore", "Ballad", "Power Ballad", "Rhythmic soul", "Freestyle", "Duet", "Punk Rock", "Drum Solo",
    "A Cappella", "Euro-House", "Dance Hall", "Goa", "Drum & Bass", "Club-House", "Hardcore", "Terror",
    "Indie", "BritPop", "", "Polsk Punk", "Beat", "Christian Gangsta Rap", "Heavy Metal", "Black Metal",
    "Crossover", "Contemporary Christian", "Christian Rock", "Merengue", "Salsa", "Thrash Metal", "Anime",
    "JPop", "Synthpop",
};
// clang-format on
static_assert(sizeof(genreNames) / sizeof(genreNames[0]) == 148, "ID3v1 genres run from 0 to 147");

void readIpodTrack(const juce::File& file, Metadata& metadata)
{
    // Without an instance there is no iPod to ask, so the null test has to stand before the
    // isIpodFile call.
    IPodManagerImp* iPods = Pellor::Singleton<IPodManagerImp>::theInstance_;
    if (iPods == nullptr || !iPods->isIpodFile(file))
        return;
    const IpodTrack* track = iPods->getTrack(file);
    if (track == nullptr)
        return;
    metadata[MetaTitle] = track->getName();
    metadata[MetaArtist] = track->getArtist();
    metadata[MetaAlbum] = track->getAlbum();
    metadata[MetaComment] = track->getComment();
    metadata[MetaTrackNumber] = track->getTrackNumber();
    metadata[MetaGenre] = track->getGenre();
    // The type comes from the extension rather than from the track record, and is empty for an
    // extension getFiletype doesn't list.
    metadata[MetaType] = MetadataReader::getFiletype(file.getFileExtension());
    metadata[MetaBitrate] = track->getBitrate();
    metadata[MetaYear] = track->getYear();
    metadata[MetaDuration] = track->getLength();
    // Publisher and tempo are cleared here, so values the caller's map held before do not survive
    // for an iPod track; a tag reader running later may still fill them.
    metadata[MetaPublisher] = juce::String();
    metadata[MetaBpm] = juce::String();
}

// The text of an ID3v2 frame as the FMOD layer names it: by its version 2.3/2.4 id
// ("TIT2"), else by its version 2.2 id ("TT2").
juce::String id3v2Text(FModAudioFormatReader& reader, const char* frameId, const char* oldFrameId)
{
    const juce::String value = reader.getTagValue(frameId);
    return value.isNotEmpty() ? value : reader.getTagValue(oldFrameId);
}

// The text under the common name (ID3v1 fields, Vorbis comments), else the ID3v2 frame
// of the same meaning (the layer names ID3v2 frames by their ids only), else a WAV
// file's RIFF INFO entry, named by its chunk id.
juce::String fmodTag(FModAudioFormatReader& reader, const char* name, const char* frameId, const char* oldFrameId,
                     const char* infoId)
{
    juce::String value = reader.getTagValue(name);
    if (value.isEmpty())
        value = id3v2Text(reader, frameId, oldFrameId);
    return value.isNotEmpty() ? value : reader.getTagValue(infoId);
}

// The deck decodes AIFF files with its own reader, but their ID3 chunk is read through
// the FMOD layer like the tags of the formats it decodes.
bool readsTagsThroughFmod(FModAudioFormat& format, const juce::File& file)
{
    // Both spellings of the AIFF extension are listed because JUCE compares whole extensions,
    // ignoring case, against each entry between the semicolons.
    return format.canHandleFile(file) || file.hasFileExtension(".aif;.aiff");
}

// An ID3v2 genre may be an ID3v1 genre number, bare ("17") or in parentheses ("(17)").
juce::String genreName(const juce::String& genre)
{
    // For "(17)" the length is 4, so substring(1, 3) gives "17". Text such as "(4)Eurodisco" does
    // not end in a parenthesis and stays whole.
    const juce::String number =
        genre.startsWithChar('(') && genre.endsWithChar(')') ? genre.substring(1, genre.length() - 1) : genre;
    // Only one to three digits count as a number, which keeps getIntValue far from overflow. "()"
    // leaves nothing between the parentheses and comes back unchanged, as does a plain name like
    // "Rock".
    if (number.isEmpty() || number.length() > 3 || !number.containsOnly("0123456789"))
        return genre;
    juce::String name;
    MetadataReader::setGenreString(number.getIntValue(), &name);
    // A number beyond the table, such as "(200)", yields no name, so the original text is kept
    // rather than lost.
    return name.isEmpty() ? genre : name;
}

// Sets title, artist, album, genre and comment only; the other fields keep what the iPod step or
// the caller put there.
void readFmodTags(const juce::File& file, Metadata& metadata)
{
    FModAudioFormat format;
    if (!readsTagsThroughFmod(format, file))
        return;
    std::unique_ptr<juce::AudioFormatReader> reader(format.createReaderFor(file));
    // The cast gives null both for a failed open and for a reader of another class, so one test
    // covers both. The unique_ptr keeps ownership, and fmodReader is valid only as long as it
    // lives.
    auto* fmodReader = dynamic_cast<FModAudioFormatReader*>(reader.get());
    if (fmodReader == nullptr)
        return;
    metadata[MetaTitle] = fmodTag(*fmodReader, "TITLE", "TIT2", "TT2", "INAM");
    metadata[MetaArtist] = fmodTag(*fmodReader, "ARTIST", "TPE1", "TP1", "IART");
    metadata[MetaAlbum] = fmodTag(*fmodReader, "ALBUM", "TALB", "TAL", "IPRD");
    // The genre does not go through fmodTag because only the ID3v2 text may be a number needing
    // genreName; the common field and the RIFF entry are taken as they are.
    juce::String genre = fmodReader->getTagValue("GENRE");
    if (genre.isEmpty())
        genre = genreName(id3v2Text(*fmodReader, "TCON", "TCO"));
    if (genre.isEmpty())
        genre = fmodReader->getTagValue("IGNR");
    metadata[MetaGenre] = genre;
    // The same order of sources as in fmodTag, written out because the ID3v2 comment frames are
    // fetched with getCommentValue instead of getTagValue.
    juce::String comment = fmodReader->getTagValue("COMMENT");
    if (comment.isEmpty())
        comment = fmodReader->getCommentValue("COMM");
    if (comment.isEmpty())
        comment = fmodReader->getCommentValue("COM");
    if (comment.isEmpty())
        comment = fmodReader->getTagValue("ICMT");
    metadata[MetaComment] = comment;
}

void readAacTags(const juce::File& file, Metadata& metadata)
{
    OSXAudioFormat format;
    if (!format.canHandleFile(file))
        return;
    std::unique_ptr<OSXAudioFormatReader> reader(format.createReaderForFile(file));
    if (reader == nullptr)
        return;
    // From here each field is assigned whatever the reader answers, so an empty answer replaces a
    // value set earlier.
    metadata[MetaArtist] = reader->artist();
    metadata[MetaTitle] = reader->title();
    metadata[MetaAlbum] = reader->album();
    metadata[MetaTrackNumber] = reader->trackNumber();
    metadata[MetaBpm] = reader->bpm();
    metadata[MetaKey] = reader->key();
    metadata[MetaGenre] = reader->genre();
    metadata[MetaDuration] = reader->duration();
    metadata[MetaComment] = reader->comment();
    metadata[MetaType] = reader->type();
    metadata[MetaBitrate] = reader->bitrate();
    metadata[MetaYear] = reader->year();
    metadata[MetaPublisher] = reader->publisher();
    // This value does not last: loadMetadatas sets the same field after the readers have run.
    metadata[MetaFile] = reader->fileName();
}

} // namespace

MetadataReader::MetadataReader() = default;

MetadataReader::~MetadataReader() = default;

bool MetadataReader::loadMetadatas(const juce::File& file, Metadata& metadata)
{
    m_lastFile = file;
    readIpodTrack(file, metadata);
    // The check guards only the two readers that open the audio file. The iPod step runs before
    // it, since its fields come from the iPod's database and not from the file's chunks.
    if (!zem::ffmpeg::ChunkWalk::ofFile(file.getFullPathName().toStdString()).isDamaged()) {
        readFmodTags(file, metadata);
        readAacTags(file, metadata);
    }

    // Both fields must be empty: a track with a title but no artist keeps its empty artist. For
    // "Intro.mp3" without either, the artist becomes "Intro". Values the caller left in the map
    // count too, as nothing clears them.
    if (metadata[MetaArtist].isEmpty() && metadata[MetaTitle].isEmpty())
        metadata[MetaArtist] = file.getFileNameWithoutExtension();
    // Set after the readers so that it wins over theirs; unlike the fallback artist it keeps the
    // extension.
    metadata[MetaFile] = file.getFileName();
    return true;
}

juce::String MetadataReader::getFiletype(const juce::String& extension)
{
    static const std::pair<const char*, const char*> types[] = {
        {".mp3", "MP3"}, {".wav", "WAV"}, {".m4a", "M4A"}, {".aif", "AIFF"}, {".aiff", "AIFF"},
        {".ogg", "OGG"}, {".wma", "WMA"}, {".aac", "AAC"}, {".mp4", "MP4"},
    };
    // The whole extension is compared, dot included, so "mp3" without its dot finds nothing.
    for (const auto& type : types)
        if (extension.equalsIgnoreCase(type.first))
            return type.second;
    return {};
}

// Walks the units up to the terminating zero, joining a surrogate pair into one character; null
// gives empty text.
juce::String MetadataReader::convertUTF16ToString(const unsigned short* text)
{
    juce::String result;
    if (text == nullptr)
        return result;
    for (; *text != 0; ++text) {
        juce::juce_wchar c = *text;
        // Looking at text[1] stays within the text, because the current unit is not zero and at
        // worst the terminator follows. The increment consumes the low half, and the loop then
        // steps past it. Example: 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (c >= 0xD800 && c <= 0xDBFF && text[1] >= 0xDC00 && text[1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (*++text - 0xDC00);
        else if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD; // a lone surrogate cannot be stored as text
        result += c;
    }
    return result;
}

void MetadataReader::setGenreString(int genre, juce::String* out)
{
    // A null out is ignored. Otherwise *out is written in every case, so a negative number or one
    // from 148 up clears any text it held.
    if (out == nullptr)
        return;
    *out = (genre >= 0 && genre < int(sizeof(genreNames) / sizeof(genreNames[0]))) ? juce::String(genreNames[genre])
                                                                                   : juce::String();
}
