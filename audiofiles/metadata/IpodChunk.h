#pragma once
#include <juce_core/juce_core.h>

/**
    Reader of one chunk of the iPod's track database: the name, header size and
    total size every chunk starts with, and little-endian fields at fixed offsets
    from the chunk's start.

    A chunk may be given a limit, the stream offset its bytes must end at or
    before (its parent's end); by default the stream's length is the limit.
    Header problems throw PellorException.
*/
class IpodChunk
{
public:
    IpodChunk();
    /** A reader that expects a chunk with this four-letter name. */
    explicit IpodChunk(const char* name);

    /**
        Reads the three header fields of the chunk the stream stands at and
        returns its total size. Throws PellorException when the name is not the
        expected one, when a size is 0, or when the chunk does not fit its limit.
    */
    int readHeaderAndSize(juce::InputStream* stream);

    /** Reads 32 bits and tells whether they are the expected name. */
    bool findHeader(juce::InputStream* stream);
    /** Reads the total size field; true when it is not 0. */
    bool readSize(juce::InputStream* stream);
    /** Reads the header size field; true when it is not 0. */
    bool readHeaderSize(juce::InputStream* stream);
    /** Reads one little-endian 32-bit value; true when it is not 0. */
    bool readInt(juce::InputStream* stream, int& value);
    /** Reads up to n bytes, never past the chunk's end; returns the bytes read. */
    int readData(juce::InputStream* stream, char* buffer, int n);
    /** Reads byteCount bytes of UTF-16LE text; empty, and nothing read, above 254 bytes. */
    juce::String readLittleString(juce::InputStream* stream, int byteCount);

    /** Skips to the end of the header; returns the bytes skipped. */
    int jumpToEndHeader(juce::InputStream* stream);
    /** Skips to the end of the chunk; returns the bytes skipped. */
    int jumpToEnd(juce::InputStream* stream);
    /** Skips n bytes without counting them in the position. */
    void jumpTo(juce::InputStream* stream, int n);
    /** Skips forward to offset from the chunk's start, never past the chunk's end. */
    void jumpToOffset(juce::InputStream* stream, int offset);

    /**
        Reads the 32-bit field at offset from the chunk's start, skipping forward
        to it; false (and 0) when the field lies outside the chunk or behind the
        bytes already read.
    */
    bool readIntAt(juce::InputStream* stream, int offset, int& value);

    int getSize() const { return m_totalSize; }
    int getHeaderSize() const { return m_headerSize; }
    juce::uint32 getChunkName() const { return m_name; }
    int getcurRelativePosition() const { return m_position; }
    void setName(const char* newName);

    /** Sets the stream offset the chunk must end at or before; negative: the stream's length. */
    void setLimit(juce::int64 endOffset) { m_limit = endOffset; }
    /** The stream offset of the chunk's end (of its header for chunks whose third field is a count). */
    juce::int64 getEnd() const;

    /** The 32-bit value of a four-letter chunk name, as the database stores it. */
    static juce::uint32 nameValue(const char* fourLetters);

protected:
    /** The header must hold fields up to here; chunk readers raise it. */
    int m_minimumHeaderSize = 12;

private:
    [[noreturn]] void fail(const char* what) const;
    bool sizeIsCount() const;
    void update(juce::InputStream* stream);
    int skipTo(juce::InputStream* stream, juce::int64 target);

    int m_totalSize = 0;
    int m_headerSize = 0;
    juce::uint32 m_name = 0;
    int m_position = 0;
    juce::int64 m_start = 0;
    juce::int64 m_limit = -1;
};
