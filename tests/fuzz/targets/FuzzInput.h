#pragma once
// Shared by the fuzz targets and their regression tests: reading fields from
// the front of an input, and writing an input where a reader expects a file.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstring>

namespace fuzztargets {

/** Writes bytes to fileName, replacing it; false when that fails. */
inline bool writeFile(const QString& fileName, const QByteArray& bytes)
{
    QFile file(fileName);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

/** Takes fields from the front of an input; bytes past its end read as zero. */
class InputCursor
{
public:
    explicit InputCursor(const QByteArray& bytes)
        : m_bytes(bytes)
    {
    }

    bool atEnd() const { return m_position >= m_bytes.size(); }
    int remaining() const { return m_bytes.size() - m_position; }

    std::uint8_t byte() { return atEnd() ? 0 : std::uint8_t(m_bytes[m_position++]); }
    std::uint16_t u16() { return std::uint16_t(byte() | (byte() << 8)); }
    std::uint32_t u32() { return std::uint32_t(u16()) | (std::uint32_t(u16()) << 16); }
    std::int32_t i32() { return std::int32_t(u32()); }
    float f32()
    {
        const std::uint32_t bits = u32();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    /** Up to count bytes. */
    QByteArray take(int count)
    {
        if (count < 0)
            count = 0;
        if (count > remaining())
            count = remaining();
        const QByteArray result = m_bytes.mid(m_position, count);
        m_position += count;
        return result;
    }

    QByteArray rest() { return take(remaining()); }

private:
    QByteArray m_bytes;
    int m_position = 0;
};

} // namespace fuzztargets
