#pragma once
// Plays a deck faster or slower without changing its pitch (key lock).
#include "engine/core/SharedValue.h"
#include "engine/sources/DirectAccessReader.h"
#include "engine/deck/GenericTimeStretchReader.h"
#include "foundation/base/refptr.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class BeatDetector;
class BeatMap;
class EngineListener;
class FadeCurve;

/**
    The key-lock reader. Its own read position advances one source frame per engine
    frame, so the sound keeps its pitch; the ideal position is the engine position
    times the stretch ratio. Whenever the two drift apart the reader cross-fades (up to
    three fades overlap) from its read position to one near the ideal: on the track's
    sixteenth-note grid where a beat detector gives one, at a target that a short
    search over the waveform finds similar to the audio being left. Large jumps of the
    engine (scratches, seeks, loop wraps) and reverse play get quick fades without the
    search.

    readOneStereoSample(), setReverse() and offsetPlayback() run on the audio thread and
    neither lock nor allocate; the search only looks at audio that is already decoded.
*/
class TimeStretchReader : public GenericTimeStretchReader
{
public:
    /** Cross-fades that may overlap. */
    static constexpr int slotCount = 3;
    /** Points of the splice search. */
    static constexpr int searchCount = 50;

    /** Reads the fade durations and jumps per second under "/Constants/" once. The
        listener may be null (built-in values then). */
    TimeStretchReader(zem::refptr<DirectAccessReader> source, EngineListener* listener);
    ~TimeStretchReader() override;

    void setSampleRate(double rate) override;
    int getTotalLength() const override { return m_totalLength; }
    void setSpeed(double speed, int offset) override;
    void setReverse(bool reverse) override { m_reverse = reverse; }
    void setPlatterNudging(bool) override {}
    void readOneStereoSample(double enginePosition, double* left, double* right) override;
    void setLoopActive(bool active) override { m_loopActive = active; }
    void setLoopPosition(int start, int end) override;
    void setBeatMap(zem::refptr<BeatMap> map) override;
    void setBeatDetector(zem::refptr<BeatDetector> detector) override;
    void offsetPlayback(int offset) override;
    void setPitch(double pitch) override { m_pitch = pitch; }
    void setForceBasicMode(bool) override {}
    void dispose() override {}

    /** Advances the read position by the engine's step and reads there, without fades. */
    void normalRead(double enginePosition, double* left, double* right);
    /** The search's measure of how unlike two runs of samples are, at offset 0. */
    double difference(const float* a, const float* b);

    /** Frames of a splice's cross-fade at the current speed. */
    int getFadeLength() const { return m_fadeLength; }
    /** Frames of drift tolerated before a splice. */
    int getTolerableOffset() const { return m_tolerableOffset; }
    /** Point k of the splice search, in frames from the compared position. */
    int getSearchOffset(int k) const;
    /** Cross-fades running. */
    int getActiveSlots() const { return m_activeSlots; }
    /** The main reader's source position. */
    double getReadPosition() const { return m_readPosition; }
    /** The stretch ratio. */
    double getSpeed() const { return m_speed; }

private:
    void _updateTolerableOffset();
    void _applyPendingOffset();
    double _transitionRead(int slot, double x, double p, double& left, double& right, bool& removed);
    void _startTransition(double x, double from, double to, int length, int equalPower);
    void _removeTransition(int slot, bool clear);
    void _clearSlot(int slot);
    void _checkPosition(double x, double b);
    void _splice(double x, int target, double current, double acceptance);
    int _findBestTransitionPosition(int nominal, int from, double acceptance);
    int _search(int nominal, int from, double acceptance, bool forward);
    double _difference(const float* from, const float* candidate);
    /** _difference without taking the table; the caller holds it. */
    double _distance(const float* from, const float* candidate) const;
    bool _lockTable();
    void _unlockTable();
    void _read(double position, double& left, double& right);
    static std::unique_ptr<int[]> _buildSearchOffsets(double rate);

    // Audio thread only.
    double m_lastPosition = 0.0;
    double m_readPosition = 0.0;
    bool m_slotActive[slotCount] = {};
    int m_slotEqualPower[slotCount] = {};
    double m_slotStart[slotCount] = {};
    int m_slotLength[slotCount] = {};
    double m_slotPosition[slotCount] = {};
    int m_activeSlots = 0;
    bool m_reverse = false;
    int m_gridHigh = 0;
    int m_gridLow = 0;
    bool m_oddSixteenth = false;
    int m_checkCounter = 0;

    SharedValue<int> m_totalLength {0};
    SharedValue<double> m_speed {1.0};
    SharedValue<double> m_pitch {1.0};
    SharedValue<double> m_sampleRate {44100.0};
    SharedValue<int> m_fadeLength {0};
    double m_speedUpFadeDuration = 0.025;
    double m_speedDownFadeDuration = 0.035;
    int m_jumpsPerSecond = 3;
    SharedValue<int> m_tolerableOffset {0};
    // Offsets made on other threads, applied by the audio thread before its next sample.
    std::atomic<long long> m_pendingOffset {0};

    std::unique_ptr<int[]> m_searchOffsets;
    std::atomic<int> m_tableLock {0};

    SharedValue<bool> m_loopActive {false};
    SharedValue<int> m_loopStart {0};
    SharedValue<int> m_loopEnd {0};

    // The detector the audio thread asks; earlier ones are kept until the reader goes,
    // since the audio thread may still be asking one when it is replaced.
    std::atomic<BeatDetector*> m_beatDetector {nullptr};
    std::vector<zem::refptr<BeatDetector>> m_beatDetectors;
    std::mutex m_settersLock;
    zem::refptr<DirectAccessReader> m_source;
    zem::refptr<BeatMap> m_beatMap;
    const FadeCurve* m_fadeCurve;
};
