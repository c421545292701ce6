/*
 * Walks one chunk of the database forward through a stream. readHeaderAndSize notes where the
 * chunk starts and checks its header against the limit; the field, string and skip methods work
 * from that start and those sizes, so it has to run first. Skips never go backwards, which means
 * fields must be read in rising offset order. A parent passes its own getEnd() as a child's limit,
 * and that keeps nested chunks inside it.
 */
#include "audiofiles/metadata/IpodChunk.h"
#include "foundation/utils/PellorException.h"

namespace {
const int maximumStringBytes = 254;
}

IpodChunk::IpodChunk() = default;

IpodChunk::IpodChunk(const char* newName)
{
    setName(newName);
}

void IpodChunk::setName(const char* newName)
{
    m_name = nameValue(newName);
}

juce::uint32 IpodChunk::nameValue(const char* fourLetters)
{
    // The first letter goes into the lowest byte, matching what readInt returns for the same four
    // bytes: "mhsd" becomes 0x6473686D.
    juce::uint32 value = 0;
    for (int i = 0; i < 4 && fourLetters[i] != 0; ++i)
        value |= juce::uint32(juce::uint8(fourLetters[i])) << (8 * i);
    return value;
}

void IpodChunk::fail(const char* what) const
{
    // The message ends with the expected name as a decimal number, not as its letters.
    throw PellorException(QString::fromLatin1(what) + QString::number(m_name));
}

bool IpodChunk::sizeIsCount() const
{
    // Track and playlist lists carry their child count where others carry their size.
    return m_name == nameValue("mhlt") || m_name == nameValue("mhlp");
}

void IpodChunk::update(juce::InputStream* stream)
{
    m_position = int(stream->getPosition() - m_start);
}

int IpodChunk::readHeaderAndSize(juce::InputStream* stream)
{
    m_start = stream->getPosition();
    m_position = 0;
    m_totalSize = 0;
    m_headerSize = 0;
    juce::int64 end = m_limit;
    if (end < 0)
        end = stream->getTotalLength();
    // With neither a limit nor a known stream length, end stays negative and the bounds checks are
    // skipped.
    const bool bounded = end >= 0;

    if ((bounded && m_start + 12 > end) || !findHeader(stream))
        fail("Couldn't read IpodDB chunk name for");
    if (!readHeaderSize(stream) || m_headerSize < m_minimumHeaderSize || (bounded && m_start + m_headerSize > end))
        fail("Couldn't read IpodDB chunk header size for");
    if (!readSize(stream))
        fail("Couldn't read IpodDB chunk size for");
    // For the two list chunks this field counts children, so comparing it with byte sizes would
    // reject valid lists.
    if (!sizeIsCount() && (m_totalSize < m_headerSize || (bounded && m_start + m_totalSize > end)))
        fail("Couldn't read IpodDB chunk size for");
    return m_totalSize;
}

bool IpodChunk::findHeader(juce::InputStream* stream)
{
    const juce::uint32 found = juce::uint32(stream->readInt());
    update(stream);
    return found == m_name;
}

bool IpodChunk::readSize(juce::InputStream* stream)
{
    m_totalSize = stream->readInt();
    update(stream);
    return m_totalSize != 0;
}

bool IpodChunk::readHeaderSize(juce::InputStream* stream)
{
    m_headerSize = stream->readInt();
    update(stream);
    return m_headerSize != 0;
}

bool IpodChunk::readInt(juce::InputStream* stream, int& value)
{
    value = stream->readInt();
    update(stream);
    return value != 0;
}

int IpodChunk::readData(juce::InputStream* stream, char* buffer, int n)
{
    const juce::int64 available = getEnd() - stream->getPosition();
    // Asking for 100 bytes with 30 left in the chunk reads 30; at or past the end it reads none.
    n = int(juce::jlimit<juce::int64>(0, juce::jmax<juce::int64>(0, available), n));
    const int got = n > 0 ? stream->read(buffer, n) : 0;
    update(stream);
    return juce::jmax(0, got);
}

juce::String IpodChunk::readLittleString(juce::InputStream* stream, int byteCount)
{
    if (byteCount <= 0 || byteCount > maximumStringBytes)
        return {};
    char bytes[maximumStringBytes];
    const int got = readData(stream, bytes, byteCount);

    juce::String text;
    // An odd last byte is dropped, since a unit takes two.
    const int units = got / 2;
    for (int i = 0; i < units; ++i) {
        auto unitAt = [&bytes](int k) {
            return juce::uint32(juce::uint8(bytes[2 * k])) | (juce::uint32(juce::uint8(bytes[2 * k + 1])) << 8);
        };
        const juce::uint32 unit = unitAt(i);
        if (unit == 0)
            break;
        // A surrogate pair becomes one character, with ++i consuming its second half: 0xD83D
        // 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        juce::uint32 character = unit;
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units && unitAt(i + 1) >= 0xDC00 && unitAt(i + 1) <= 0xDFFF)
            character = 0x10000 + ((unit - 0xD800) << 10) + (unitAt(++i) - 0xDC00);
        else if (unit >= 0xD800 && unit <= 0xDFFF)
            character = 0xFFFD; // a lone surrogate cannot be stored as text
        text += juce::juce_wchar(character);
    }
    return text;
}

juce::int64 IpodChunk::getEnd() const
{
    return m_start + (sizeIsCount() ? m_headerSize : m_totalSize);
}

int IpodChunk::skipTo(juce::InputStream* stream, juce::int64 target)
{
    const juce::int64 here = stream->getPosition();
    // A target already passed leaves the stream where it is, so jumping to the end twice is
    // harmless.
    if (target <= here)
        return 0;
    stream->setPosition(target);
    update(stream);
    return int(stream->getPosition() - here);
}

int IpodChunk::jumpToEndHeader(juce::InputStream* stream)
{
    return skipTo(stream, m_start + m_headerSize);
}

int IpodChunk::jumpToEnd(juce::InputStream* stream)
{
    return skipTo(stream, getEnd());
}

void IpodChunk::jumpTo(juce::InputStream* stream, int n)
{
    // Not counted: the position stays where the last read left it.
    if (n > 0)
        stream->skipNextBytes(n);
}

void IpodChunk::jumpToOffset(juce::InputStream* stream, int offset)
{
    skipTo(stream, juce::jmin(getEnd(), m_start + juce::jmax(0, offset)));
}

bool IpodChunk::readIntAt(juce::InputStream* stream, int offset, int& value)
{
    value = 0;
    const juce::int64 target = m_start + offset;
    if (offset < 0 || target + 4 > getEnd() || target < stream->getPosition())
        return false;
    skipTo(stream, target);
    // The result of readInt is ignored because a stored 0 still counts as a field that was read.
    readInt(stream, value);
    return true;
}
