#include "platform/fmod/FmodTagList.h"
#include "platform/ffmpeg/PacketSource.h"

extern "C" {
#include <libavutil/dict.h>
}

#include <aifffile.h>
#include <asffile.h>
#include <asftag.h>
#include <commentsframe.h>
#include <flacfile.h>
#include <id3v1tag.h>
#include <id3v2framefactory.h>
#include <id3v2tag.h>
#include <infotag.h>
#include <mpegfile.h>
#include <textidentificationframe.h>
#include <vorbisfile.h>
#include <wavfile.h>
#include <xiphcomment.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>
#include <map>

namespace zem {
namespace fmod {

namespace {

std::string bytesOf(const TagLib::ByteVector& bytes)
{
    return std::string(bytes.data(), bytes.size());
}

std::string utf8Of(const TagLib::String& text)
{
    return text.to8Bit(true);
}

// A comment frame's fields as stored: encoding, language, description and text. The
// encoding is compared as a byte first: TagLib keeps whatever byte the file has, and a
// value outside the known encodings must never be taken as a TagLib::String::Type. Such
// a comment cannot be decoded and is left out.
bool commentBytes(const TagLib::ID3v2::CommentsFrame& frame, std::string& out)
{
    // The rendered frame: its header (frame id, four size bytes, two flag bytes), then the fields.
    const TagLib::ByteVector rendered = frame.render();
    const unsigned int header = frame.frameID().size() + 6;
    if (rendered.size() <= header)
        return false;
    const unsigned char encoding = static_cast<unsigned char>(rendered[header]);
    if (encoding > static_cast<unsigned char>(TagLib::String::UTF8))
        return false;
    out = bytesOf(rendered.mid(header));
    return true;
}

// TagLib keeps its frame header type to itself; the type is taken from the signature
// of the factory's renaming hook instead of by its name.
template <typename Hook>
struct HookArgument;
template <typename Class, typename Argument>
struct HookArgument<bool (Class::*)(Argument) const>
{
    using type = Argument;
};
struct FactoryHook : TagLib::ID3v2::FrameFactory
{
    using Header = HookArgument<decltype(&FactoryHook::updateFrame)>::type;
};

// Tags are named as the file spells them, but TagLib renames the frames of older ID3v2
// versions while it reads them ("TT2" becomes "TIT2", "TYER" becomes "TDRC"). This
// factory remembers each kept frame's own id, so the ids can be handed back in order.
class FileFrameIds : public TagLib::ID3v2::FrameFactory
{
public:
    /** The file's id of the next frame TagLib lists under `id`. */
    std::string take(const TagLib::ByteVector& id)
    {
        const std::string renamed = bytesOf(id);
        auto found = m_fileIds.find(renamed);
        if (found == m_fileIds.end() || found->second.empty())
            return renamed;
        std::string fileId = found->second.front();
        found->second.pop_front();
        return fileId;
    }

protected:
    bool updateFrame(FactoryHook::Header header) const override
    {
        const std::string fileId = bytesOf(header->frameID());
        const bool keep = TagLib::ID3v2::FrameFactory::updateFrame(header);
        if (keep)
            m_fileIds[bytesOf(header->frameID())].push_back(fileId);
        return keep;
    }

private:
    mutable std::map<std::string, std::deque<std::string>> m_fileIds;
};

// Vorbis comment field names are ASCII and case-insensitive; TagLib hands them in upper case.
bool sameFieldName(const std::string& field, const char* name)
{
    return std::equal(field.begin(), field.end(), name, name + std::strlen(name), [](char a, char b) {
        return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
    });
}

std::string int32Bytes(uint32_t value)
{
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

} // namespace

void FmodTagList::add(const std::string& name, TagType type, TagDataType dataType, const std::string& data)
{
    m_entries.push_back(Entry {name, type, dataType, data});
}

void FmodTagList::collect(const std::string& path, const ffmpeg::PacketSource& source)
{
    m_entries.clear();
    const std::string format = source.formatName();

    // ID3v2 frames by their ids: comment frames as stored, text frames as text.
    auto addId3v2 = [this](TagLib::ID3v2::Tag* tag, FileFrameIds& ids) {
        if (!tag)
            return;
        for (TagLib::ID3v2::Frame* frame : tag->frameList()) {
            const std::string id = ids.take(frame->frameID());
            if (auto* comment = dynamic_cast<TagLib::ID3v2::CommentsFrame*>(frame)) {
                std::string bytes;
                if (commentBytes(*comment, bytes))
                    add(id, TagTypeId3v2, TagDataBinary, bytes);
            } else if (dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(frame))
                add(id, TagTypeId3v2, TagDataStringUtf8, utf8Of(frame->toString()));
        }
    };
    auto addXiph = [this](TagLib::Ogg::XiphComment* comment) {
        if (!comment)
            return;
        for (const auto& field : comment->fieldListMap())
            for (const TagLib::String& value : field.second)
                add(utf8Of(field.first), TagTypeVorbisComment, TagDataStringUtf8, utf8Of(value));
    };

    // Files TagLib can read give their own tags, also when they have none; the
    // container metadata stands in only for the rest.
    bool read = false;
    if (format == "mp3") {
        FileFrameIds ids;
        TagLib::MPEG::File file(path.c_str(), &ids, false);
        if ((read = file.isValid())) {
            addId3v2(file.ID3v2Tag(), ids);
            if (TagLib::ID3v1::Tag* tag = file.ID3v1Tag()) {
                // ID3v1 texts are Latin-1.
                const std::pair<const char*, TagLib::String> fields[] = {
                    {"TITLE", tag->title()},
                    {"ARTIST", tag->artist()},
                    {"ALBUM", tag->album()},
                    {"COMMENT", tag->comment()},
                    {"GENRE", tag->genre()},
                    {"YEAR", tag->year() ? TagLib::String::number(int(tag->year())) : TagLib::String()},
                    {"TRACK", tag->track() ? TagLib::String::number(int(tag->track())) : TagLib::String()}};
                for (const auto& field : fields)
                    if (!field.second.isEmpty())
                        add(field.first, TagTypeId3v1, TagDataString, field.second.to8Bit(false));
            }
        }
    } else if (format == "flac") {
        FileFrameIds ids;
        TagLib::FLAC::File file(path.c_str(), &ids, false);
        if ((read = file.isValid())) {
            addId3v2(file.ID3v2Tag(), ids);
            addXiph(file.xiphComment());
        }
    } else if (format == "ogg") {
        TagLib::Ogg::Vorbis::File file(path.c_str(), false);
        if ((read = file.isValid()))
            addXiph(file.tag());
    } else if (format == "wav") {
        // The frames of an "id3 " chunk, then the RIFF INFO entries by their chunk ids
        // ("INAM", "IART" ...), as ID3v2 frames go by theirs. TagLib takes no frame factory
        // for RIFF files: their frames are listed under the ids it gives them.
        TagLib::RIFF::WAV::File file(path.c_str(), false);
        if ((read = file.isValid())) {
            FileFrameIds ids;
            if (file.hasID3v2Tag())
                addId3v2(file.ID3v2Tag(), ids);
            for (const auto& field : file.InfoTag()->fieldListMap())
                add(bytesOf(field.first), TagTypeContainer, TagDataStringUtf8, utf8Of(field.second));
        }
    } else if (format == "aiff") {
        // The frames of the ID3 chunk; without one, the container metadata stands in (it
        // holds the file's own name and author chunks).
        TagLib::RIFF::AIFF::File file(path.c_str(), false);
        if ((read = file.isValid() && file.hasID3v2Tag())) {
            FileFrameIds ids;
            addId3v2(file.tag(), ids);
        }
    } else if (format == "asf") {
        // The content description under upper-case names, the other attributes under their own.
        TagLib::ASF::File file(path.c_str(), false);
        if ((read = file.isValid())) {
            const TagLib::ASF::Tag* tag = file.tag();
            const std::pair<const char*, TagLib::String> fields[] = {{"TITLE", tag->title()},
                                                                     {"AUTHOR", tag->artist()},
                                                                     {"COPYRIGHT", tag->copyright()},
                                                                     {"DESCRIPTION", tag->comment()},
                                                                     {"RATING", tag->rating()}};
            for (const auto& field : fields)
                if (!field.second.isEmpty())
                    add(field.first, TagTypeAsf, TagDataStringUtf8, utf8Of(field.second));
            for (const auto& attributes : tag->attributeListMap())
                for (const TagLib::ASF::Attribute& attribute : attributes.second) {
                    const std::string name = utf8Of(attributes.first);
                    switch (attribute.type()) {
                    case TagLib::ASF::Attribute::UnicodeType:
                        add(name, TagTypeAsf, TagDataStringUtf8, utf8Of(attribute.toString()));
                        break;
                    case TagLib::ASF::Attribute::BoolType:
                    case TagLib::ASF::Attribute::WordType:
                    case TagLib::ASF::Attribute::DWordType:
                        add(name, TagTypeAsf, TagDataInt, int32Bytes(attribute.toUInt()));
                        break;
                    case TagLib::ASF::Attribute::QWordType:
                        add(name, TagTypeAsf, TagDataStringUtf8, std::to_string(attribute.toULongLong()));
                        break;
                    default: add(name, TagTypeAsf, TagDataBinary, bytesOf(attribute.toByteVector())); break;
                    }
                }
        }
    }
    if (read)
        return;
    for (const AVDictionary* dictionary : {source.formatMetadata(), source.streamMetadata()}) {
        const AVDictionaryEntry* entry = nullptr;
        while ((entry = av_dict_get(dictionary, "", entry, AV_DICT_IGNORE_SUFFIX)))
            add(entry->key, TagTypeContainer, TagDataStringUtf8, entry->value);
    }
}

void FmodTagList::setPlaylistEntries(const std::vector<std::string>& entries)
{
    m_entries.clear();
    m_entries.reserve(entries.size());
    for (const std::string& entry : entries)
        add("FILE", TagTypePlaylist, TagDataStringUtf8, entry);
}

bool FmodTagList::find(const char* name, int index, Tag* tag) const
{
    for (const Entry& entry : m_entries) {
        if (name && entry.name != name && !(entry.type == TagTypeVorbisComment && sameFieldName(entry.name, name)))
            continue;
        if (index-- > 0)
            continue;
        tag->type = entry.type;
        tag->dataType = entry.dataType;
        tag->name = entry.name.c_str();
        tag->data = entry.data.c_str();
        tag->dataLength = unsigned(entry.data.size());
        tag->updated = false;
        return true;
    }
    return false;
}

} // namespace fmod
} // namespace zem
