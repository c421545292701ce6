#pragma once
// One engine notification raised on the audio thread, kept until the idle thread delivers it.
#include "engine/api/EngineNotifications.h"
#include "engine/core/EngineTypes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>

/** The engine notifications, one per line of ZORVANE_ENGINE_NOTIFICATIONS. */
enum class Notification : std::uint8_t
{
    /** A claimed record whose arguments did not fit: delivered to nobody. */
    Skipped,
#define ZORVANE_NOTIFICATION_KIND(Kind, name, parameters, arguments) Kind,
    ZORVANE_ENGINE_NOTIFICATIONS(ZORVANE_NOTIFICATION_KIND)
#undef ZORVANE_NOTIFICATION_KIND
};

/**
    The arguments of one notification, copied: integers and flags in ints, floating
    point values in doubles, the one opaque pointer, and a text or an array in the
    fixed payload. Filling it never allocates.
*/
struct DeferredNotification
{
    /** Bytes of text or array one record carries. */
    static constexpr std::size_t payloadCapacity = 256;

    Notification kind = Notification::Skipped;
    std::int32_t ints[4] = {};
    double doubles[3] = {};
    void* pointer = nullptr;
    /** False when the text or array argument was a null pointer. */
    bool hasPayload = false;
    /** Bytes used in payload (for a text, without its terminating zero). */
    std::uint32_t payloadSize = 0;
    alignas(8) unsigned char payload[payloadCapacity];

    /** Copies a zero-terminated text; a longer one is cut at a character boundary. */
    bool setText(const char* text);
    /** Copies size bytes of UTF-8 text; a longer one is cut at a character boundary. */
    bool setText(const char* text, std::size_t size);
    /** Copies size bytes; false (nothing copied) when they do not fit. */
    bool setBytes(const void* data, std::size_t size);

    /** The text, zero-terminated, or null for a null text. */
    const char* text() const { return hasPayload ? reinterpret_cast<const char*>(payload) : nullptr; }
    /** The array, or null for a null array. */
    const void* bytes() const { return hasPayload ? payload : nullptr; }
};

/** Bytes of the MIDI message that starts at bytes, judged by its status byte (a
    system-exclusive message up to its end byte); more than the payload holds when a
    system-exclusive message does not end within it; 0 for null. */
std::size_t midiMessageLength(const unsigned char* bytes);

/** Writes a notification's arguments into a record, ints and doubles in turn. */
class DeferredArgumentWriter
{
public:
    explicit DeferredArgumentWriter(DeferredNotification& record)
        : m_record(record)
    {
    }

    bool put(int value) { return putInt(value); }
    bool put(unsigned int value) { return putInt(std::int32_t(value)); }
    bool put(bool value) { return putInt(value); }
    bool put(EDeck value) { return putInt(std::int32_t(value)); }
    bool put(double value) { return putDouble(value); }
    bool put(float value) { return putDouble(value); }
    bool put(void* pointer)
    {
        m_record.pointer = pointer;
        return true;
    }
    bool put(const char* text) { return m_record.setText(text); }
    bool put(const std::string& text) { return m_record.setText(text.data(), text.size()); }
    bool put(const unsigned char* midiMessage)
    {
        return m_record.setBytes(midiMessage, midiMessageLength(midiMessage));
    }
    /** An array and its length: the length is the payload's, so an array that does not fit
        is refused rather than cut. */
    bool put(const void* data, std::size_t size) { return m_record.setBytes(data, size); }

private:
    bool putInt(std::int32_t value)
    {
        m_record.ints[m_ints++] = value;
        return true;
    }
    bool putDouble(double value)
    {
        m_record.doubles[m_doubles++] = value;
        return true;
    }

    DeferredNotification& m_record;
    int m_ints = 0;
    int m_doubles = 0;
};

/** Reads the arguments back in the order DeferredArgumentWriter wrote them; get(Type<T>())
    gives back an argument of type T. */
class DeferredArgumentReader
{
public:
    template <typename T>
    struct Type
    {
    };

    explicit DeferredArgumentReader(const DeferredNotification& record)
        : m_record(record)
    {
    }

    int get(Type<int>) { return nextInt(); }
    unsigned int get(Type<unsigned int>) { return static_cast<unsigned int>(nextInt()); }
    bool get(Type<bool>) { return nextInt() != 0; }
    EDeck get(Type<EDeck>) { return static_cast<EDeck>(nextInt()); }
    double get(Type<double>) { return nextDouble(); }
    float get(Type<float>) { return float(nextDouble()); }
    void* get(Type<void*>) { return m_record.pointer; }
    const char* get(Type<const char*>) { return m_record.text(); }
    /** The one allocation of the detour, made on the idle thread. */
    std::string get(Type<std::string>)
    {
        return std::string(m_record.text() ? m_record.text() : "", m_record.payloadSize);
    }
    const unsigned char* get(Type<const unsigned char*>) { return static_cast<const unsigned char*>(m_record.bytes()); }
    /** An array of elementSize-byte elements and their count, as the record holds them. */
    template <typename Pointer, std::size_t elementSize>
    std::tuple<Pointer, int> getArray()
    {
        return {static_cast<Pointer>(m_record.bytes()), int(m_record.payloadSize / elementSize)};
    }

private:
    std::int32_t nextInt() { return m_record.ints[m_ints++]; }
    double nextDouble() { return m_record.doubles[m_doubles++]; }

    const DeferredNotification& m_record;
    int m_ints = 0;
    int m_doubles = 0;
};

/**
    How a notification with parameters Params (decayed) crosses the queue: put() copies
    the arguments into a record on the raising thread, get() gives them back as a tuple
    to call the observers with. An array parameter followed by an int is one argument,
    an array and its element count; its count is given back as what the record holds.
    The counts say how much of the record the arguments take.
*/
template <typename... Params>
struct DeferredArguments;

template <>
struct DeferredArguments<>
{
    static constexpr int ints = 0, doubles = 0, pointers = 0, payloads = 0;
    static bool put(DeferredArgumentWriter&) { return true; }
    static std::tuple<> get(DeferredArgumentReader&) { return {}; }
};

/** How much of the record one parameter of type T takes. */
template <typename T>
struct DeferredArgumentSize
{
    static constexpr bool isInt = std::is_same<T, int>::value || std::is_same<T, unsigned int>::value
        || std::is_same<T, bool>::value || std::is_same<T, EDeck>::value;
    static constexpr bool isDouble = std::is_same<T, double>::value || std::is_same<T, float>::value;
    static constexpr bool isPointer = std::is_same<T, void*>::value;
    static constexpr bool isPayload = std::is_same<T, const char*>::value || std::is_same<T, std::string>::value
        || std::is_same<T, const unsigned char*>::value;
    static_assert(isInt || isDouble || isPointer || isPayload, "a notification parameter the record cannot carry");
};

template <typename T, typename... Rest>
struct DeferredArguments<T, Rest...>
{
    using Size = DeferredArgumentSize<T>;
    using Next = DeferredArguments<Rest...>;
    static constexpr int ints = Size::isInt + Next::ints;
    static constexpr int doubles = Size::isDouble + Next::doubles;
    static constexpr int pointers = Size::isPointer + Next::pointers;
    static constexpr int payloads = Size::isPayload + Next::payloads;

    static bool put(DeferredArgumentWriter& writer, const T& value, const Rest&... rest)
    {
        return writer.put(value) && Next::put(writer, rest...);
    }
    static auto get(DeferredArgumentReader& reader)
    {
        // Separate statements: the reader must be walked in parameter order.
        std::tuple<T> head(reader.get(DeferredArgumentReader::Type<T>()));
        return std::tuple_cat(std::move(head), Next::get(reader));
    }
};

/** An array (Pointer, to elementSize-byte elements) and its element count. */
template <typename Pointer, std::size_t elementSize, typename... Rest>
struct DeferredArrayArguments
{
    using Next = DeferredArguments<Rest...>;
    static constexpr int ints = Next::ints;
    static constexpr int doubles = Next::doubles;
    static constexpr int pointers = Next::pointers;
    static constexpr int payloads = 1 + Next::payloads;

    static bool put(DeferredArgumentWriter& writer, Pointer data, int count, const Rest&... rest)
    {
        return writer.put(data, std::size_t(std::max(count, 0)) * elementSize) && Next::put(writer, rest...);
    }
    static auto get(DeferredArgumentReader& reader)
    {
        auto head = reader.getArray<Pointer, elementSize>();
        return std::tuple_cat(std::move(head), Next::get(reader));
    }
};

template <typename... Rest>
struct DeferredArguments<const float*, int, Rest...> : DeferredArrayArguments<const float*, sizeof(float), Rest...>
{
};

template <typename... Rest>
struct DeferredArguments<const void*, int, Rest...> : DeferredArrayArguments<const void*, 1, Rest...>
{
};
