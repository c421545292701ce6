#pragma once
// Pieces the deck tests share: a render device that records what the deck asks of it,
// tuning properties set by path, generated WAV files and a wait without a deadline.
#include "engine/deck/DeckDevice.h"
#include "engine/sources/DirectAccessSource.h"
#include "foundation/base/refcounted.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TranslatorFactory.h"
#include "foundation/translators/TwoStateTranslator.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace enginetest {

/** Waits until condition holds, checking every millisecond. No deadline: a wait that
    never ends is caught by the test runner's time-out, not by a guessed bound. */
inline void waitUntil(const std::function<bool()>& condition)
{
    while (!condition())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

/** Waits until the loader's streaming thread decoded the block of the first frame, which
    it decodes only once something reads there. */
inline void waitUntilFirstBlockDecoded(DirectAccessSource& loader)
{
    waitUntil([&] {
        double left = 0.0;
        double right = 0.0;
        int unused = 0;
        loader.readInterpolatedStereoSample(0.0, false, unused, left, right);
        return loader.getCachedStream() && loader.getCachedStream()->residentBlocks() > 0;
    });
}

/** A render device that answers with set values and writes down every call. */
class FakeDevice : public zem::refcounted, public DeckDevice
{
public:
    explicit FakeDevice(bool engineQuality = true)
        : m_engineQuality(engineQuality)
    {
    }

    bool getEngineQuality() const override { return m_engineQuality.load(); }
    ESyncMode getSyncMode() const override { return ESyncMode(m_syncMode.load()); }
    void setSyncMode(ESyncMode mode) override
    {
        m_syncMode = int(mode);
        if (m_recording.load())
            record("setSyncMode(" + std::to_string(int(mode)) + ")");
    }
    void suspendResumeSynchronization(bool suspended, EDeck deck) override
    {
        if (m_recording.load())
            record(std::string("suspendResumeSynchronization(") + (suspended ? "true" : "false") + ", "
                   + std::to_string(int(deck)) + ")");
    }
    void setRelativeVinylMode(EDeck deck, bool on) override
    {
        if (m_recording.load())
            record("setRelativeVinylMode(" + std::to_string(int(deck)) + ", " + (on ? "true" : "false") + ")");
    }

    void deckChanged(EDeck deck, bool first, bool second) override
    {
        if (m_recording.load())
            record("deckChanged(" + std::to_string(int(deck)) + ", " + (first ? "true" : "false") + ", "
                   + (second ? "true" : "false") + ")");
    }
    void needSync(EDeck deck) override
    {
        if (m_recording.load())
            record("needSync(" + std::to_string(int(deck)) + ")");
    }

    void setEngineQuality(bool on) { m_engineQuality = on; }
    /** Stops writing calls down (writing allocates: off for allocation checks). */
    void setRecording(bool on) { m_recording = on; }
    std::vector<std::string> calls() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_calls;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_calls.clear();
    }

private:
    void record(std::string call)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_calls.push_back(std::move(call));
    }

    std::atomic<bool> m_engineQuality;
    std::atomic<bool> m_recording {true};
    std::atomic<int> m_syncMode {0};
    mutable std::mutex m_lock;
    std::vector<std::string> m_calls;
};

/** A property map whose translators come from the standard factory. */
inline zem::refptr<StateMap> makeStateMap()
{
    return zem::refptr<StateMap>(new StateMap(new TranslatorFactory, nullptr, true));
}

/** Sets a text property (the tuning constants are texts). */
inline void setText(StateMap* map, const char* path, const std::string& text)
{
    map->registerProperty(path, StringTranslator::createInitialState(text, false), true);
}

/** Sets a two-state switch. */
inline void setSwitch(StateMap* map, const char* path, bool on)
{
    map->registerProperty(path, TwoStateTranslator::createInitialState(on, false, "Off", "On"), true);
}

/** The text of a text property ("" when it has none). */
inline QString textOf(StateMap* map, const char* path)
{
    auto* translator = dynamic_cast<StringTranslator*>(map->getProperty(path)->translator());
    return translator != nullptr ? translator->string() : QString();
}

/** A fresh folder below the build's test folder, removed with the object. */
class TestFolder
{
public:
    TestFolder()
        : m_dir(root() + "/deck-XXXXXX")
    {
    }

    /** A file in the folder. */
    juce::File file(const QString& name) const
    {
        return juce::File(juce::String::fromUTF8((m_dir.path() + "/" + name).toUtf8().constData()));
    }
    QString path() const { return m_dir.path(); }

private:
    static QString root()
    {
        const QString configured = qEnvironmentVariable("ZORVANE_TEST_TMP");
        const QString folder = configured.isEmpty() ? QDir::tempPath() : configured;
        QDir().mkpath(folder);
        return folder;
    }

    QTemporaryDir m_dir;
};

/** Writes stereo (right may be empty for mono) 32-bit float frames as a WAV file,
    which reads back bit for bit. */
inline bool writeWav(const juce::File& target, const std::vector<float>& left, const std::vector<float>& right,
                     double sampleRate = 44100.0)
{
    target.deleteFile();
    std::unique_ptr<juce::FileOutputStream> stream(new juce::FileOutputStream(target));
    if (!stream->openedOk())
        return false;
    const int channels = right.empty() ? 1 : 2;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), sampleRate, unsigned(channels), 32, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    const float* data[2] = {left.data(), right.empty() ? nullptr : right.data()};
    return writer->writeFromFloatArrays(data, channels, int(left.size()));
}

} // namespace enginetest
