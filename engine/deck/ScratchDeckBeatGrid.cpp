// The scratch deck's window onto the track's beat grid and beat analysis.
#include "engine/deck/ScratchDeck.h"

#include "audiofiles/analysis/BeatDetector.h"
#include "engine/deck/DeckEngine.h"
#include "engine/sources/DirectAccessSource.h"
#include "foundation/utils/SaturatingCast.h"

// Hands the deck's methods their beat detector, and through it the beat grid, tempo and analysis.
// Callers load the pointer once, test that copy and forward the call through it, so test and use
// see the same detector even if another thread swaps it in between. The acquire load makes visible
// whatever was written before a matching release store. Without a detector, edits do nothing and
// queries return fallbacks: -1.0 for tempos, 0 for positions, lengths and counts, false for
// success.
BeatDetector* ScratchDeck::_detector() const
{
    return m_beatDetector.load(std::memory_order_acquire);
}

zem::refptr<BeatDetector> ScratchDeck::getBeatDetector() const
{
    return zem::refptr<BeatDetector>(_detector());
}
// The answer is a snapshot, so the other methods test their own loaded pointer instead of relying
// on an earlier call to this one.
bool ScratchDeck::beatDetectorAvailable() const
{
    return _detector() != nullptr;
}

// Peak data is both loaded and saved under this path, so the two must keep using the same form of
// it. With no source loaded the result is a null QString.
QString ScratchDeck::_trackPath() const
{
    return m_source ? QString::fromUtf8(m_source->getFile().getFullPathName().toRawUTF8()) : QString();
}

void ScratchDeck::analyzeLoadedChunk(const float* left, const float* right, int count, bool last)
{
    BeatDetector* detector = _detector();
    if (detector == nullptr)
        return;
    // Clears a stop request left from before, so that this chunk does not start with the flag
    // already set.
    detector->stopRequested = false;
    detector->process(left, right, count, last);
    // The engine gets the estimate after each chunk, not just the last, so its BPM follows the
    // analysis while it is still running.
    m_engine->setBPM(detector->getEstimatedBPM());
}

bool ScratchDeck::restorePeakData()
{
    BeatDetector* detector = _detector();
    // The test comes first, so neither the path nor the load is attempted without a detector.
    return detector != nullptr && detector->load(_trackPath(), false);
}

bool ScratchDeck::savePeakData()
{
    BeatDetector* detector = _detector();
    if (detector == nullptr) {
        juce::Logger::writeToLog("No beatDetector!");
        return false;
    }
    return detector->save(_trackPath());
}

double ScratchDeck::getBeatDurationInSamples() const
{
    BeatDetector* detector = _detector();
    if (detector == nullptr)
        return 0.0;
    const double bpm = detector->getEstimatedBPM();
    // The result counts source samples: at 44100 Hz and 120 BPM a beat lasts 44100 * 60 / 120 =
    // 22050. A tempo of zero or below gives 0.0 instead of a division by zero or a negative
    // length.
    return bpm > 0.0 ? _sourceSampleRate() * 60.0 / bpm : 0.0;
}

int ScratchDeck::convertAbsolutePositionToGridPosition(double seconds)
{
    if (BeatDetector* detector = _detector())
        return detector->convertAbsolutePositionToGridPosition(seconds);
    // With no grid to consult, the time is simply scaled by the source rate: 1.5 s at 44100 Hz
    // becomes 66150.
    return zemUtils::truncToInt(seconds * _sourceSampleRate());
}

void ScratchDeck::getPreviousBeatInfo(int position, int& beatPosition, int& beatInBar, double& fraction)
{
    // The outputs are cleared before the detector is looked up, so a caller without one reads
    // zeros and not its own uninitialised variables.
    beatPosition = 0;
    beatInBar = 0;
    fraction = 0.0;
    if (BeatDetector* detector = _detector())
        detector->getPreviousBeatInfo(position, beatPosition, beatInBar, fraction);
}

void ScratchDeck::getNearestBeatInfo(int position, int& beatPosition, int& beatInBar, double& fraction)
{
    beatPosition = 0;
    beatInBar = 0;
    fraction = 0.0;
    if (BeatDetector* detector = _detector())
        detector->getNearestBeatInfo(position, beatPosition, beatInBar, fraction);
}

double ScratchDeck::getDetectedTempo() const
{
    BeatDetector* detector = _detector();
    return detector != nullptr ? detector->getDetectedTempo() : -1.0;
}

// Returns the estimated BPM, the same figure that getBeatDurationInSamples divides by, and not the
// detected tempo that getDetectedTempo reports.
double ScratchDeck::getTempo() const
{
    BeatDetector* detector = _detector();
    return detector != nullptr ? detector->getEstimatedBPM() : -1.0;
}

double ScratchDeck::getInitialDetectedTempo() const
{
    BeatDetector* detector = _detector();
    return detector != nullptr ? detector->getInitialDetectedTempo() : -1.0;
}

double ScratchDeck::getTempoAt(int position)
{
    BeatDetector* detector = _detector();
    return detector != nullptr ? detector->getTempoAt(position, nullptr) : -1.0;
}

double ScratchDeck::getBeatLengthAt(int position, bool* valid)
{
    BeatDetector* detector = _detector();
    return detector != nullptr ? detector->getBeatLengthAt(position, valid) : 0.0;
}

// The fallback 0 looks the same as a real offset of zero; beatDetectorAvailable tells the two
// cases apart.
int ScratchDeck::getBeatPhaseOffset() const
{
    BeatDetector* detector = _detector();
    return detector != nullptr ? detector->getBeatPhaseOffset() : 0;
}

int ScratchDeck::getAnchorCount()
{
    BeatDetector* detector = _detector();
    return detector != nullptr ? detector->getAnchorCount() : 0;
}

int ScratchDeck::getPreviousBeatAbsoluteIndex(int position)
{
    BeatDetector* detector = _detector();
    return detector != nullptr ? detector->getPreviousBeatAbsoluteIndex(position) : 0;
}

int ScratchDeck::getFirstBarPosition()
{
    BeatDetector* detector = _detector();
    return detector != nullptr ? detector->getFirstBarPosition() : 0;
}

void ScratchDeck::setTempo(double bpm)
{
    if (BeatDetector* detector = _detector())
        detector->setTempo(bpm);
}

void ScratchDeck::setTempoForSampler(double bpm)
{
    if (BeatDetector* detector = _detector())
        detector->setTempoForSampler(bpm);
}

void ScratchDeck::setOriginalTempo(double bpm)
{
    if (BeatDetector* detector = _detector())
        detector->setOriginalTempo(bpm);
}

void ScratchDeck::setTempoAndBeatPosition(double bpm, int beatPosition)
{
    if (BeatDetector* detector = _detector())
        detector->setTempoAndBeatPosition(bpm, beatPosition);
}

// False can mean either that there is no detector or that the detector turned the tempo down.
bool ScratchDeck::fitTempoToTrack(double bpm)
{
    BeatDetector* detector = _detector();
    return detector != nullptr && detector->fitTempoToTrack(bpm);
}

void ScratchDeck::resetToInitialTempo()
{
    if (BeatDetector* detector = _detector())
        detector->resetToInitialTempo();
}

void ScratchDeck::resetBeatPhaseOffset()
{
    if (BeatDetector* detector = _detector())
        detector->resetBeatPhaseOffset();
}

void ScratchDeck::setBeatPhaseOffset(int offset)
{
    if (BeatDetector* detector = _detector())
        detector->setBeatPhaseOffset(offset);
}

void ScratchDeck::setFirstBarPosition(int position)
{
    if (BeatDetector* detector = _detector())
        detector->setFirstBarPosition(position);
}

void ScratchDeck::setTempoMultiplier(double multiplier)
{
    if (BeatDetector* detector = _detector())
        detector->setTempoMultiplier(multiplier);
}

void ScratchDeck::setAnchor(int position, bool on)
{
    if (BeatDetector* detector = _detector())
        detector->setAnchor(position, on);
}

void ScratchDeck::setAnchorPosition(int from, int to)
{
    if (BeatDetector* detector = _detector())
        detector->setAnchorPosition(from, to);
}

int ScratchDeck::fillBeatTable(int* table, int capacity, int* count)
{
    if (BeatDetector* detector = _detector())
        return detector->fillBeatTable(table, capacity, count);
    // Without a detector the table is left unwritten, so the count must say that it holds no
    // entries. A null count is accepted here.
    if (count != nullptr)
        *count = 0;
    return 0;
}

bool ScratchDeck::setMinMaxBPM(int minBpm, int maxBpm)
{
    BeatDetector* detector = _detector();
    return detector != nullptr && detector->setMinMaxBPM(minBpm, maxBpm);
}

void ScratchDeck::offsetIndex(int n)
{
    if (BeatDetector* detector = _detector())
        detector->offsetIndex(n);
}
