// The deck model's beat grid, tempo, bar phase, reports and peak block.
#include "engine/deck/TimeStretchableAudioSource.h"

#include "engine/api/EngineListener.h"
#include "engine/sources/DirectAccessSource.h"
#include "engine/deck/ScratchDeck.h"
#include "foundation/utils/SaturatingCast.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace {

constexpr double kPhaseGrid = 0.00390625; // offsets kept on a grid of 1/256 bar
constexpr double kLoopTooShortBeats = 0.55;
// Tempo, loop in and out, cue, five quick cues.
constexpr juce::int64 kPeakFieldBytes = 8 + 8 * 4;
// Beyond ten beats a second for many hours: a count from elsewhere that asks for more is wrong.
constexpr int kMostBeatMarkerValues = 3 * 10 * 3600 * 24;

} // namespace

// ---- Grid queries ---------------------------------------------------------------------------

double TimeStretchableAudioSource::getBarPhase(bool loopCompensate, bool* loopTooShort)
{
    if (!m_scratchDeck->beatDetectorAvailable())
        return 0.0;
    const BeatContext context = _beatContext();
    if (context.length == 0.0)
        return 0.0;
    const double bar = 4.0 * context.length;
    const double second = getBeatLengthAt(context.position);
    // Beats already played plus the frames into the current one, divided by the bar. With length
    // 400, beatInBar 2, beat 1800 and position 1900 this is (800 + 100) / 1600 = 0.5625.
    double phase = (double(zemUtils::truncToInt(context.beatInBar * second)) + context.position - context.beat) / bar;
    // On a bar start the previous beat is the last one of the bar before: that is 0, not 1.
    if (phase >= 1.0 || phase < 0.0)
        phase -= std::floor(phase);
    if (m_loopActive && loopCompensate) {
        const double loopBeats = m_loopBeats;
        // Loops of four beats or more get no correction. Those under the lower limit get none
        // either and are reported through loopTooShort, which is only ever set to true here, so
        // the caller must clear it first.
        if (loopBeats > kLoopTooShortBeats && loopBeats < 4.0) {
            const long long loopLength = static_cast<long long>(m_loopOut) - m_loopIn;
            const int last = m_lastPhasePosition;
            // Below the last position: the loop wrapped since the last call.
            if (context.position < last && loopLength > 0) {
                long long add = 0;
                long long probe = context.position;
                // A loop from 1000 to 1800 last seen at 1790 and now at 1010 needs one pass: add
                // becomes 800 and probe 1810, which is past 1790.
                do {
                    add += loopLength;
                    probe += add;
                    if (probe > INT_MAX)
                        probe = INT_MAX;
                } while (probe < last);
                const double offset = double(m_loopPhaseOffset) + double(add);
                const double bars = offset / bar;
                // In that example, with a bar of 1600, the offset is half a bar. Position 1010,
                // ten frames after a bar start, then reports 0.00625 + 0.5 instead of falling back
                // to 0.00625.
                m_loopPhaseOffset = zemUtils::truncToInt((bars - std::fmod(bars, kPhaseGrid)) * bar);
            }
            phase = std::fmod(phase + double(m_loopPhaseOffset) / bar, 1.0);
        } else if (loopBeats < kLoopTooShortBeats && loopTooShort != nullptr) {
            *loopTooShort = true;
        }
    }
    // Kept on calls without loopCompensate as well, so the call from updateTimingInfo also moves
    // the position that the next wrap check compares with.
    m_lastPhasePosition = context.position;
    return phase;
}

// Beat length at the read position. The flag is optional; the detector gets a local one if the
// caller passes null.
double TimeStretchableAudioSource::getCurrentBeatLength(bool* known)
{
    bool local = true;
    if (known != nullptr)
        *known = true; // the detector only ever clears it
    return m_scratchDeck->getBeatLengthAt(m_scratchDeck->getNextReadPosition(), known != nullptr ? known : &local);
}

// Drops the detector's flag, so callers have to test the value itself; those that count beats stop
// on a length that isn't above zero.
double TimeStretchableAudioSource::getBeatLengthAt(int frame)
{
    bool known = true; // the detector clears it when there is no beat
    return m_scratchDeck->getBeatLengthAt(frame, &known);
}

int TimeStretchableAudioSource::getPreviousDownBeatPosition()
{
    return _beatContext().barStart();
}

// One bar after barStart(): beat 1800, beatInBar 2 and length 400 give 1800 + 1600 - 800 = 2600.
// The two products are truncated separately so the subtracted part is the same as in barStart().
int TimeStretchableAudioSource::getNextDownBeatPosition()
{
    const BeatContext context = _beatContext();
    return zemUtils::truncToInt(double(context.beat) + double(zemUtils::truncToInt(4.0 * context.length))
                                - double(zemUtils::truncToInt(context.beatInBar * context.length)));
}

// Compares the distance to the beat before with that to the one after. Exactly halfway the later
// beat wins: with beat 1800 and length 400, position 2000 gives 2200.
int TimeStretchableAudioSource::getNearestBeat()
{
    const BeatContext context = _beatContext();
    const long long next = static_cast<long long>(context.beat) + context.lengthInt();
    if (static_cast<long long>(context.position) - context.beat < next - context.position)
        return context.beat;
    return zemUtils::truncToInt(double(next));
}

void TimeStretchableAudioSource::getPreviousBeatInfo(int frame, int& beatFrame, int& beatInBar, double& fraction)
{
    m_scratchDeck->getPreviousBeatInfo(frame, beatFrame, beatInBar, fraction);
}

int TimeStretchableAudioSource::getPreviousBeatAbsoluteIndex(int frame)
{
    return m_scratchDeck->getPreviousBeatAbsoluteIndex(frame);
}

int TimeStretchableAudioSource::convertAbsolutePositionToGridPosition(double seconds)
{
    return m_scratchDeck->convertAbsolutePositionToGridPosition(seconds);
}

int TimeStretchableAudioSource::getAnchorCount()
{
    return m_scratchDeck->getAnchorCount();
}
int TimeStretchableAudioSource::getFirstBarPosition()
{
    return m_scratchDeck->getFirstBarPosition();
}
double TimeStretchableAudioSource::getTempoAt(int frame)
{
    return m_scratchDeck->getTempoAt(frame);
}
double TimeStretchableAudioSource::getDetectedTempo() const
{
    return m_scratchDeck->getDetectedTempo();
}
bool TimeStretchableAudioSource::hasUsableTempoForSync() const
{
    return m_scratchDeck->hasUsableTempoForSync();
}
bool TimeStretchableAudioSource::beatDetectorAvailabel() const
{
    return m_scratchDeck->beatDetectorAvailable();
}

double TimeStretchableAudioSource::getCurrentTempo()
{
    return m_scratchDeck->getTempoAt(m_scratchDeck->getNextReadPosition());
}

double TimeStretchableAudioSource::getAverageTempo()
{
    return m_scratchDeck->getTempo();
}

// Converts a length in bars to frames, measured from the start of the current bar. Whole beats are
// added one at a time with the length found at each, and the remaining fraction uses the next
// beat's length: 0.625 bars are 2.5 beats, so two full beats and half of the third.
int TimeStretchableAudioSource::getBarPhaseInSamples(double bars)
{
    const int barStart = _beatContext().barStart();
    const double beats = bars * 4.0;
    // Catches NaN along with negative input.
    if (!(beats >= 0.0))
        return 0;
    const double whole = std::floor(beats);
    double sum = 0.0;
    // The bound on sum ends the loop for a huge bar count, whose result couldn't be held in an int
    // anyway.
    for (double i = 0.0; i < whole && sum < double(INT_MAX); i += 1.0) {
        const double beat = getBeatLengthAt(zemUtils::truncToInt(double(barStart) + kBeatProbe + sum));
        if (!(beat > 0.0))
            break;
        sum += beat;
    }
    sum += (beats - whole) * getBeatLengthAt(zemUtils::truncToInt(double(barStart) + kBeatProbe + sum));
    return zemUtils::truncToInt(sum);
}

// ---- Grid and tempo edits ---------------------------------------------------------------------

void TimeStretchableAudioSource::setTempo(double bpm)
{
    m_scratchDeck->setTempo(bpm);
    if (m_deck >= 0 && m_deck <= 3)
        _announceTimingChange();
}

void TimeStretchableAudioSource::setTempoForSampler(double bpm)
{
    m_scratchDeck->setTempoForSampler(bpm);
    _announceTimingChange();
}

void TimeStretchableAudioSource::setOriginalTempo(double bpm)
{
    m_scratchDeck->setOriginalTempo(bpm);
}

void TimeStretchableAudioSource::setTempoMultiplier(double multiplier)
{
    m_scratchDeck->setTempoMultiplier(multiplier);
    _announceTimingChange();
}

void TimeStretchableAudioSource::setFirstBarPosition(int frame)
{
    m_scratchDeck->setFirstBarPosition(frame);
    _announceTimingChange();
}

// A first bar position of -1 stands for none, which is also what setTempoAndBeatPosition tests
// for.
void TimeStretchableAudioSource::resetPhase()
{
    m_scratchDeck->setFirstBarPosition(-1);
    _announceTimingChange();
}

void TimeStretchableAudioSource::resetToInitialTempo()
{
    m_scratchDeck->resetToInitialTempo();
}

// A beat of -1 means that the caller names none. With keepBar and a first bar already set, that
// bar survives the tempo change; otherwise the scratch deck gets the tempo with the beat, or with
// -1 if keepBar is set.
void TimeStretchableAudioSource::setTempoAndBeatPosition(double bpm, int beat, bool keepBar)
{
    // A tempo typed over the track's: the grid the old tempo put down, and its
    // bars, may lie anywhere off the beats at the new one, so the beats and
    // bars are found again at it.
    if (beat == -1 && keepBar && m_scratchDeck->fitTempoToTrack(bpm)) {
        _announceTimingChange();
        return;
    }
    // Falls back to the position that setDownBeat stored last.
    if (beat == -1)
        beat = m_lastDownBeatPosition;
    const int firstBar = m_scratchDeck->getFirstBarPosition();
    if (firstBar == -1 || !keepBar) {
        m_scratchDeck->setTempoAndBeatPosition(bpm, keepBar ? -1 : beat);
        return;
    }
    // The first bar is taken away while the tempo changes and put back afterwards from the copy
    // read above. Each of the two states is announced.
    m_scratchDeck->setFirstBarPosition(-1);
    _announceTimingChange();
    m_scratchDeck->setTempoAndBeatPosition(bpm, -1);
    m_scratchDeck->setFirstBarPosition(firstBar);
    _announceTimingChange();
}

void TimeStretchableAudioSource::setAnchor(int frame, bool on)
{
    m_scratchDeck->setAnchor(frame, on);
}

void TimeStretchableAudioSource::setMinMaxBPM(int minBpm, int maxBpm)
{
    m_scratchDeck->setMinMaxBPM(minBpm, maxBpm);
}

// Moving an anchor can change the tempo, so the listener gets the values as they are after the
// move.
void TimeStretchableAudioSource::setAnchorPosition(int from, int to)
{
    m_scratchDeck->setAnchorPosition(from, to);
    EngineListener* listener = _listener();
    if (m_deck != -1 && listener != nullptr)
        listener->setTempo(m_deck, getCurrentTempo(), false, getAverageTempo());
}

// Moves the grid by a number of frames. Without anchors this shifts the first bar position; with
// anchors it changes the offset that says which beat of the bar comes first.
void TimeStretchableAudioSource::offsetPhase(int frames)
{
    if (!m_scratchDeck->beatDetectorAvailable())
        return;
    bool known = true; // the detector clears it when there is no beat
    const double beat = m_scratchDeck->getBeatLengthAt(m_scratchDeck->getNextReadPosition(), &known);
    if (m_scratchDeck->getAnchorCount() >= 1) {
        // An anchored grid moves by whole beats only.
        if (!known || beat == 0.0)
            return;
        int beats = zemUtils::truncToInt(m_scratchDeck->getBeatPhaseOffset() + frames / beat);
        // Brings a negative offset back into the bar: from offset 0, a move by -400 frames with
        // beat length 400 gives -1, which becomes 3.
        if (beats < 0)
            beats += 4;
        m_scratchDeck->setBeatPhaseOffset(beats);
        return;
    }
    if (!known)
        return;
    const int bar = zemUtils::truncToInt(4.0 * beat);
    // A bar of zero frames would make the remainder below a division by zero.
    if (bar <= 0)
        return;
    const long long moved =
        std::min<long long>(static_cast<long long>(m_scratchDeck->getFirstBarPosition()) + frames, getTotalLength());
    // The first bar is kept between 0 and one bar length. With a bar of 1600, first bar 200 and
    // frames -500, the sum is -300; its remainder stays negative in C++, so one bar is added and
    // the result is 1300.
    long long first = moved % bar;
    if (first < 0)
        first += bar;
    m_scratchDeck->setFirstBarPosition(int(first));
    if (m_deck != -1) {
        // Lets the next updateTimingInfo send the position and phase again, which it skips while
        // the flag is clear.
        m_timingDirty = true;
        _reportChange(m_deck);
    }
}

// Makes the current position the start of a bar by moving the grid through offsetPhase. The
// position is also remembered for a later setTempoAndBeatPosition without a beat.
void TimeStretchableAudioSource::setDownBeat(bool set, double)
{
    if (!set || !m_scratchDeck->beatDetectorAvailable())
        return;
    const BeatContext context = _beatContext();
    m_lastDownBeatPosition = context.position;
    const double second = getBeatLengthAt(context.position);
    // Frames since the start of the bar; position 1900, beat 1800, beatInBar 2 and length 400 give
    // 900.
    const double intoBar =
        double(context.position) - context.beat + zemUtils::truncToInt(context.beatInBar * context.length);
    // The shift is the distance into the bar less one bar, here 900 - 1600 = -700. A first bar at
    // 1000 moves to 300, and one bar of 1600 later is exactly position 1900.
    offsetPhase(zemUtils::truncToInt(intoBar - zemUtils::truncToInt(4.0 * second)));
    EngineListener* listener = _listener();
    if (m_deck != -1 && listener != nullptr)
        listener->markersChanged(m_deck);
}

// ---- Analysis, reports and waveform ----------------------------------------------------------------

void TimeStretchableAudioSource::analyzeSamples(const float* left, const float* right, int frames, bool last)
{
    m_scratchDeck->analyzeLoadedChunk(left, right, frames, last);
    if (m_deck == -1)
        return;
    m_timingDirty = true;
    if (DeckDevice* device = _device()) {
        device->deckChanged(Deck1, false, false);
        device->deckChanged(Deck2, false, false);
    }
}

// Sends position, phase and beat length to the listener if the timing was marked as changed, and
// the tempo if it differs from the last one sent. While the beat, the deck number or the listener
// is lacking, the mark stays, so the report is made up for later.
void TimeStretchableAudioSource::updateTimingInfo(double averageTempo, double overrideTempo)
{
    EngineListener* listener = _listener();
    if (!m_scratchDeck->beatDetectorAvailable() || m_deck == -1 || !m_timingDirty || listener == nullptr)
        return;
    const int position = m_scratchDeck->getNextReadPosition();
    const double phase = getBarPhase(false, nullptr);
    listener->setNextReadPosition(m_deck, position, phase, getBeatLengthAt(position));
    const double tempo = m_scratchDeck->getTempoAt(position);
    if (tempo != m_lastSentTempo && tempo > 0.0) {
        // An override of -1.0 means none. Any other value replaces both the current and the
        // average tempo in the report.
        if (overrideTempo != -1.0)
            listener->setTempo(m_deck, overrideTempo, false, overrideTempo);
        else
            listener->setTempo(m_deck, tempo, false, averageTempo);
        // Stores the track's tempo even when the override was sent, so a new override by itself
        // doesn't trigger another tempo report.
        m_lastSentTempo = tempo;
    }
    m_timingDirty = false;
}

// The stream holds floats of four bytes; the listener gets their number, whereas
// sendBeatMarkersData passes a size in bytes.
void TimeStretchableAudioSource::sendWaveformData(juce::MemoryOutputStream& levels)
{
    EngineListener* listener = _listener();
    if (m_deck != -1 && listener != nullptr)
        listener->sendWaveformData(m_deck, static_cast<const float*>(levels.getData()), int(levels.getDataSize() / 4));
}

void TimeStretchableAudioSource::sendBeatMarkersData(juce::MemoryOutputStream& markers)
{
    EngineListener* listener = _listener();
    if (m_deck != -1 && listener != nullptr)
        listener->sendBeatMarkersData(m_deck, markers.getData(), int(markers.getDataSize()));
}

// Fetches the beat table from the scratch deck and passes it on as a stream. maxValues counts
// ints, not markers, and a marker takes three: 100 allows 33 markers. The unnamed first parameter
// has no effect.
void TimeStretchableAudioSource::getBeatMarkersData(int, int maxValues)
{
    if (m_deck == -1)
        return;
    const int capacity = std::max(0, std::min(maxValues, kMostBeatMarkerValues));
    // Holds at least one element, so data() gives a real address even with a capacity of 0.
    std::vector<int> table(size_t(std::max(capacity, 1)), 0);
    int count = 0;
    m_scratchDeck->fillBeatTable(table.data(), capacity, &count);
    // The reported count is limited to what the table can hold before it is used as an index
    // below.
    count = std::max(0, std::min(count, capacity / 3));
    juce::MemoryOutputStream markers(size_t(12 * count) + 1);
    for (int i = 0; i < 3 * count; ++i)
        markers.writeInt(table[size_t(i)]);
    sendBeatMarkersData(markers);
}

void TimeStretchableAudioSource::setGranularity(int framesPerLevel)
{
    EngineListener* listener = _listener();
    if (m_deck != -1 && listener != nullptr)
        listener->setGranularity(framesPerLevel);
}

void TimeStretchableAudioSource::setWaveformInfo(int frames, double sampleRate)
{
    EngineListener* listener = _listener();
    if (m_deck != -1 && listener != nullptr)
        listener->setwaveformInfo(m_deck, frames, sampleRate);
}

// ---- Peak block -------------------------------------------------------------------------------

bool TimeStretchableAudioSource::savePeakData(juce::OutputStream* out)
{
    // Before the track is fully loaded nothing is written.
    if (out == nullptr || !m_source->isFullyLoaded())
        return false;
    out->writeDouble(m_scratchDeck->getTempo());
    out->writeInt(m_loopIn);
    out->writeInt(m_loopOut);
    out->writeInt(m_cuePosition);
    for (const SharedValue<int>& cue : m_quickCues)
        out->writeInt(cue);
    return m_scratchDeck->savePeakData();
}

// Reads the whole block first, then checks it, and only then changes the deck, so a block that is
// too short or has a damaged tempo leaves everything as it was. Positions outside the track are
// corrected rather than refused. False means that the stored data couldn't be used.
bool TimeStretchableAudioSource::restorePeakData(juce::InputStream* in)
{
    const juce::File file = m_source->getFile();
    if (in == nullptr || in->getNumBytesRemaining() < kPeakFieldBytes) {
        juce::Logger::writeToLog("Damaged peak data in the side file of " + file.getFullPathName()
                                 + ", the track is analysed again");
        return false;
    }
    const double tempo = in->readDouble();
    const int loopIn = in->readInt();
    const int loopOut = in->readInt();
    int cue = in->readInt();
    std::array<int, 5> quickCues {};
    for (int& quickCue : quickCues)
        quickCue = in->readInt();
    // A NaN or infinite tempo has no sensible correction, unlike the positions below.
    if (!std::isfinite(tempo)) {
        juce::Logger::writeToLog("Damaged tempo in the side file of " + file.getFullPathName()
                                 + ", the track is analysed again");
        return false;
    }

    // Positions from the file stay inside the track.
    const int length = getTotalLength();
    bool corrected = false;
    // The lower bound of 1 accepts cue 0 on an empty track. Otherwise the cue moves to the nearest
    // frame: with length 1000, 1500 becomes 999.
    if (cue < 0 || cue >= std::max(length, 1)) {
        cue = std::max(0, std::min(cue, length - 1));
        corrected = true;
    }
    // A quick cue outside the track is unset instead of moved. -1 is a normal stored value and
    // doesn't count as a correction.
    for (int& quickCue : quickCues)
        if (quickCue != -1 && (quickCue < 0 || quickCue >= length)) {
            quickCue = -1;
            corrected = true;
        }
    // Loop out may equal the length, as loopAll sets it, and an empty loop is accepted too.
    const bool loopUsable = loopIn >= 0 && loopOut >= loopIn && loopOut <= length;
    if (!loopUsable)
        corrected = true;
    if (corrected)
        juce::Logger::writeToLog("Positions outside the track in the side file of " + file.getFullPathName()
                                 + " were reset");

    // The tempo goes in before the loop because setLoopPosition uses the deck's beat length to
    // work out the loop's length in beats.
    m_scratchDeck->setTempo(tempo);
    if (m_deck >= 0 && m_deck <= 3)
        _announceTimingChange();
    // In sampler mode the stored loop is read but not applied.
    if (!m_source->isSamplerMode()) {
        if (loopUsable)
            setLoopPosition(loopIn, loopOut, false);
        else
            loopAll();
    }
    // The cue fields are set directly instead of through the setters, so the listener isn't told
    // until the scratch deck's part has been restored as well.
    m_cuePosition = cue;
    for (size_t i = 0; i < quickCues.size(); ++i)
        m_quickCues[i] = quickCues[i];

    // On failure the tempo, loop and cues set above stay in place, but the cue reports and buffer
    // requests below are left out.
    if (!m_scratchDeck->restorePeakData())
        return false;
    m_timingDirty = true;
    if (DeckDevice* device = _device()) {
        device->deckChanged(Deck1, false, true);
        device->deckChanged(Deck2, false, true);
    }
    EngineListener* listener = _listener();
    if (m_deck != -1 && listener != nullptr) {
        // These reports pass false as the last argument, where the setters above pass true for a
        // change made on the deck.
        for (int i = 0; i < int(m_quickCues.size()); ++i)
            listener->setQuickCuePosition(m_deck, i, m_quickCues[size_t(i)], false);
        listener->setCuePosition(m_deck, m_cuePosition, false);
    }
    cacheReadPositions();
    return true;
}

bool TimeStretchableAudioSource::restorePeakData()
{
    return m_source->restorePeakData();
}

void TimeStretchableAudioSource::savePeakFile()
{
    m_source->savePeakData();
}
