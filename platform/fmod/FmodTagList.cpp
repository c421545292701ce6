#include "FmodTagList.h"
#include "PacketSource.h"

extern "C" {
#include <libavutil/dict.h>
}

#include <commentsframe.h>
#include <flacfile.h>
#include <id3v1tag.h>
#include <id3v2tag.h>
#include <mpegfile.h>
#include <textidentificationframe.h>
#include <vorbisfile.h>
#include <xiphcomment.h>

#include <cstring>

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

// A comment frame as stored in the file: encoding, language, description and text.
std::string commentBytes(const TagLib::ID3v2::CommentsFrame& frame)
{
    const TagLib::String::Type encoding = frame.textEncoding();
    const bool wide = encoding == TagLib::String::UTF16 || encoding == TagLib::String::UTF16BE
        || encoding == TagLib::String::UTF16LE;
    std::string out(1, char(encoding));
    TagLib::ByteVector language = frame.language();
    language.resize(3, ' ');
    out += bytesOf(language);
    out += bytesOf(frame.description().data(encoding));
    out.append(wide ? 2 : 1, '\0');
    out += bytesOf(frame.text().data(encoding));
    return out;
}

} // namespace

void FmodTagList::add(const std::string& name, TagType type, TagDataType dataType, const std::string& data)
{
    m_entries.push_back(Entry{name, type, dataType, data});
}

void FmodTagList::collect(const std::string& path, const ffmpeg::PacketSource& source)
{
    m_entries.clear();
    const std::string format = source.formatName();

    auto addId3v2 = [this](TagLib::ID3v2::Tag* tag) {
        if (!tag)
            return;
        for (TagLib::ID3v2::Frame* frame : tag->frameList()) {
            const std::string id = bytesOf(frame->frameID());
            if (auto* comment = dynamic_cast<TagLib::ID3v2::CommentsFrame*>(frame))
                add(id, TagTypeId3v2, TagDataBinary, commentBytes(*comment));
            else if (dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(frame))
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

    if (format == "mp3") {
        TagLib::MPEG::File file(path.c_str(), false);
        if (file.isValid()) {
            addId3v2(file.ID3v2Tag());
            if (TagLib::ID3v1::Tag* tag = file.ID3v1Tag()) {
                // ID3v1 texts are Latin-1.
                const std::pair<const char*, TagLib::String> fields[] = {
                    {"TITLE", tag->title()}, {"ARTIST", tag->artist()}, {"ALBUM", tag->album()},
                    {"COMMENT", tag->comment()}, {"GENRE", tag->genre()},
                    {"YEAR", tag->year() ? TagLib::String::number(int(tag->year())) : TagLib::String()},
                    {"TRACK", tag->track() ? TagLib::String::number(int(tag->track())) : TagLib::String()}};
                for (const auto& field : fields)
                    if (!field.second.isEmpty())
                        add(field.first, TagTypeId3v1, TagDataString, field.second.to8Bit(false));
            }
        }
    } else if (format == "flac") {
        TagLib::FLAC::File file(path.c_str(), false);
        if (file.isValid()) {
            addId3v2(file.ID3v2Tag());
            addXiph(file.xiphComment());
        }
    } else if (format == "ogg") {
        TagLib::Ogg::Vorbis::File file(path.c_str(), false);
        if (file.isValid())
            addXiph(file.tag());
    }
    if (!m_entries.empty())
        return;
    for (const AVDictionary* dictionary : {source.formatMetadata(), source.streamMetadata()}) {
        const AVDictionaryEntry* entry = nullptr;
        while ((entry = av_dict_get(dictionary, "", entry, AV_DICT_IGNORE_SUFFIX)))
            add(entry->key, TagTypeContainer, TagDataStringUtf8, entry->value);
    }
}

bool FmodTagList::find(const char* name, int index, Tag* tag) const
{
    for (const Entry& entry : m_entries) {
        if (name && entry.name != name)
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
