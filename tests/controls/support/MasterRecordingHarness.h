#pragma once
// The master section's recording on the real engine: the master section harness with a
// folder for the takes under the test temporary folder, the recording properties read and
// written as a skin or a controller does, and an offline render of a known signal whose
// master output is kept, so a take can be compared with what was heard.
#include "engine/master/Recorder.h"
#include "tests/controls/support/MasterSectionHarness.h"
#include "tests/engine/support/WavReadBack.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cmath>
#include <vector>

namespace controlstest {

/** The master output of a render, one float per frame and channel. */
struct HeardMaster
{
    std::vector<float> left;
    std::vector<float> right;

    int frames() const { return int(left.size()); }
};

/** The folder of the takes: a first base, so it outlives the engine that may still be
    finishing a take into it. */
struct TakeFolder
{
    TestFolder folder;
};

/** The master section harness with a folder for takes and a render of two tones. */
class MasterRecordingHarness : private TakeFolder, public MasterSectionHarness
{
public:
    explicit MasterRecordingHarness(bool completeEngine = true,
                                    const std::function<void(StateMap*)>& beforeControls = {})
        : MasterSectionHarness(completeEngine, beforeControls)
    {
    }

    /** The text of the string property "/Engine/Master/<name>". */
    QString text(const std::string& name)
    {
        auto* t = masterTranslator<StringTranslator>(name);
        return t != nullptr ? t->string() : QString("<no text>");
    }
    /** Writes path into "RecordFile", as the file dialog of a skin does. */
    void choose(const QString& path) { masterTranslator<StringTranslator>("RecordFile")->setString(path); }

    /** A path in the test's folder. */
    QString inFolder(const QString& name) const { return folder.path() + "/" + name; }
    juce::File fileInFolder(const QString& name) const { return folder.file(name); }

    Recorder& recorder() { return *device->getRecorder(); }

    /**
        Renders frames with deck 1's line input playing a tone on each channel (440 Hz left,
        1000 Hz right, well inside full scale), every deck on its line input, and returns
        the master output. The last block is shorter when frames is no multiple of the
        block size. The tones run on across calls. Whenever the recorder's writer falls a
        quarter second behind, the render waits for it, as a real-time callback's pace
        would let it keep up; nothing is dropped.
    */
    HeardMaster renderTones(int frames)
    {
        useLineInputs();
        HeardMaster heard;
        heard.left.reserve(size_t(frames));
        heard.right.reserve(size_t(frames));
        std::vector<std::vector<float>> inputs(8, std::vector<float>(size_t(block), 0.0f));
        float* inputPointers[8];
        for (size_t i = 0; i < 8; ++i)
            inputPointers[i] = inputs[i].data();
        std::vector<float> left(static_cast<size_t>(block)), right(static_cast<size_t>(block));
        for (int done = 0; done < frames; done += block) {
            const int n = std::min(block, frames - done);
            for (int k = 0; k < n; ++k) {
                const double t = double(m_toneFrame + k) / rate;
                inputs[0][size_t(k)] = float(0.5 * std::sin(2.0 * M_PI * 440.0 * t));
                inputs[1][size_t(k)] = float(0.3 * std::sin(2.0 * M_PI * 1000.0 * t + 0.7));
            }
            m_toneFrame += n;
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
            float* out[2] = {left.data(), right.data()};
            audioBlock(out, nullptr, nullptr, inputPointers, n);
            heard.left.insert(heard.left.end(), left.begin(), left.begin() + n);
            heard.right.insert(heard.right.end(), right.begin(), right.begin() + n);
            if (recorder().pendingFrames() > int(rate) / 4)
                waitUntil([this] { return recorder().pendingFrames() < block; });
        }
        return heard;
    }

    /** Puts bytes into a file of the folder, as an earlier take the user keeps. */
    void keep(const QString& name, const QByteArray& bytes)
    {
        QFile file(inFolder(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << name.toStdString();
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    /** The bytes of a file of the folder; empty when it cannot be read. */
    QByteArray bytesOf(const QString& name) const
    {
        QFile file(inFolder(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    using TakeFolder::folder;

private:
    long long m_toneFrame = 0;
};

} // namespace controlstest
