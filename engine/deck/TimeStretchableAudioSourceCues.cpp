// The deck model's cue point, quick cues and loop.
#include "engine/deck/TimeStretchableAudioSource.h"

#include "engine/api/EngineListener.h"
#include "engine/sources/DirectAccessSource.h"
#include "engine/deck/ScratchDeck.h"
#include "foundation/utils/SaturatingCast.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Lower limit for quickLoop: a smaller request, zero and negative ones included, is raised to this
// many beats.
constexpr double kSmallestLoopBeats = 0.00390625; // 1/256

// Rounds pos to the grid of sixteenths that runs through ref. With pos 1130, ref 100 and
// beatLength 400, s is 100 and r is 30, so the result is 1100. At pos 1150 both neighbours are 50
// away and the tie goes up, to 1200.
int nearestOnGrid(int pos, int ref, int beatLength)
{
    // Lengths 0 to 3 would make s zero and the remainder below a division by zero. Callers get
    // frame 0 when there is no usable beat length.
    if (beatLength < 4)
        return 0;
    const int s = beatLength / 4;
    // The difference is taken in 64 bits because pos - ref can overflow an int when the two have
    // opposite signs.
    const int r = int((static_cast<long long>(pos) - ref) % s);
    return pos - r + (r < s - r ? 0 : s);
}

} // namespace

int getNearestSixteenth(int pos, int ref, int beatLength)
{
    return nearestOnGrid(pos, ref, beatLength);
}

int quantizeToSixteenth(int pos, int beatLength)
{
    return nearestOnGrid(pos, 0, beatLength);
}

// Gives the grid line after pos, even when pos already lies on one: with ref 100 and beatLength
// 400, both 1100 and 1130 lead to 1200.
int TimeStretchableAudioSource::getNextSixteenth(int pos, int ref, int beatLength)
{
    if (beatLength <= 3)
        return 0;
    const int s = beatLength / 4;
    return pos + s - int((static_cast<long long>(pos) - ref) % s);
}

// Steps back from the current beat by the beats already played in the bar. Beat 1800 with
// beatInBar 2 and length 400 gives 1000. The result is negative when the bar begins before the
// track.
int TimeStretchableAudioSource::BeatContext::barStart() const
{
    return zemUtils::truncToInt(double(beat) - double(zemUtils::truncToInt(beatInBar * length)));
}

int TimeStretchableAudioSource::BeatContext::lengthInt() const
{
    return zemUtils::truncToInt(length);
}

// Reads the playback position once and looks up the rest at that frame, so position, beat and
// length in the result belong together even if playback moves on meanwhile.
TimeStretchableAudioSource::BeatContext TimeStretchableAudioSource::_beatContext()
{
    BeatContext context;
    context.position = m_scratchDeck->getNextReadPosition();
    // The detector only ever clears the flag.
    context.known = true;
    context.length = m_scratchDeck->getBeatLengthAt(context.position, &context.known);
    double fraction = 0.0;
    m_scratchDeck->getPreviousBeatInfo(context.position, context.beat, context.beatInBar, fraction);
    return context;
}

int TimeStretchableAudioSource::_nearestSixteenth()
{
    const BeatContext context = _beatContext();
    // The grid through a bar that starts before the track can round the first frames
    // to a place before it.
    return std::max(0, nearestOnGrid(context.position, context.barStart(), context.lengthInt()));
}

// Asks the source for a special buffer at the frame. The kind tells the cue, loop ends, track
// start and each quick cue apart.
void TimeStretchableAudioSource::_markPosition(int kind, int frame)
{
    // An unset quick cue has nothing to keep resident.
    if (frame >= 0)
        m_source->createSpecialBufferAt(frame, kind);
}

// ---- Cue point and quick cues ------------------------------------------------------------------

void TimeStretchableAudioSource::setCuePosition()
{
    // The field is set first because the listener call and the buffer request below both read it
    // back.
    m_cuePosition = m_scratchDeck->getNextReadPosition();
    EngineListener* listener = _listener();
    if (m_deck != -1 && listener != nullptr)
        listener->setCuePosition(m_deck, m_cuePosition, true);
    _markPosition(LocationCue, m_cuePosition);
}

void TimeStretchableAudioSource::setCuePositionQuantizedToSixteenth()
{
    m_cuePosition = _nearestSixteenth();
    EngineListener* listener = _listener();
    if (m_deck != -1 && listener != nullptr)
        listener->setCuePosition(m_deck, m_cuePosition, true);
    _markPosition(LocationCue, m_cuePosition);
}

// Returns -1 for an index outside the array as well as for a quick cue that isn't set, so callers
// can't tell the two apart.
int TimeStretchableAudioSource::getQuickCue(int index) const
{
    return index >= 0 && index < int(m_quickCues.size()) ? m_quickCues[size_t(index)].get() : -1;
}

// Returns the frame as stored, after saveQuickCueAtPosition has limited it to the track, which may
// differ from the playback position. Without a deck number nothing is stored and the result is -1.
int TimeStretchableAudioSource::saveQuickCue(int index, bool quantize)
{
    if (m_deck == -1 || index < 0 || index >= int(m_quickCues.size()))
        return -1;
    const int position = quantize ? _nearestSixteenth() : m_scratchDeck->getNextReadPosition();
    saveQuickCueAtPosition(index, position);
    return m_quickCues[size_t(index)];
}

void TimeStretchableAudioSource::saveQuickCueAtPosition(int index, int frame)
{
    if (index < 0 || index >= int(m_quickCues.size()))
        return;
    // Only the upper end is limited. A frame of -1 goes through and leaves the quick cue unset,
    // and an empty track gives -1 as well; _markPosition then requests no buffer.
    const int value = std::min(frame, getTotalLength() - 1);
    m_quickCues[size_t(index)] = value;
    EngineListener* listener = _listener();
    if (m_deck != -1 && listener != nullptr)
        listener->setQuickCuePosition(m_deck, index, value, true);
    _markPosition(LocationQuickCue1 + index, value);
}

// Sets all quick cues to -1 and, unless quickCuesOnly is given, the cue point and both loop ends
// to 0. The listener hears about each quick cue, also those that were already unset.
void TimeStretchableAudioSource::clearAssignements(bool quickCuesOnly)
{
    EngineListener* listener = _listener();
    const bool notify = m_deck != -1 && listener != nullptr;
    for (int i = 0; i < int(m_quickCues.size()); ++i) {
        m_quickCues[size_t(i)] = -1;
        if (notify)
            listener->setQuickCuePosition(m_deck, i, -1, true);
    }
    if (!quickCuesOnly) {
        m_cuePosition = 0;
        if (notify)
            listener->setCuePosition(m_deck, 0, true);
        setLoopPosition(0, 0, false);
    }
    // Saving comes last, when the fields already hold their cleared values.
    m_source->savePeakData();
}

// Jumps to the quick cue and, if a loop is running that doesn't contain it, takes the loop along.
// A cue on either loop end counts as inside and leaves the loop where it is.
void TimeStretchableAudioSource::quickCuePressed(int index)
{
    if (m_deck == -1 || index < 0 || index >= int(m_quickCues.size()))
        return;
    int cue = m_quickCues[size_t(index)];
    if (cue == -1)
        return;
    if (double(cue) >= m_scratchDeck->getMinPosition())
        _clampedJump(cue, false);
    const int loopIn = m_loopIn;
    const int loopOut = m_loopOut;
    if (!m_scratchDeck->getLoopActive() || (cue >= loopIn && cue <= loopOut))
        return;

    // The loop moves to the cue, its length rounded to whole sixteenths.
    const int tolerance = zemUtils::truncToInt(getBeatLengthAt(loopIn) * 0.125);
    if (m_scratchDeck->beatDetectorAvailable()
        && static_cast<long long>(loopIn) < static_cast<long long>(loopOut) - tolerance) {
        // Counts the loop's sixteenths by walking from loop in, reading the beat length anew at
        // each step so that a changing tempo is followed. With beat length 400 and a loop from
        // 1000 to 1800 the tolerance is 50; x reaches 1800, past 1750, with the count at 8, which
        // makes a quick loop of 2 beats.
        long long x = loopIn;
        int sixteenths = 1;
        bool measured = true;
        for (;;) {
            const double step = 0.25 * getBeatLengthAt(int(x));
            // Without a beat length the count would never end: the loop moves as it is.
            if (!(step >= 1.0)) {
                measured = false;
                break;
            }
            const double next = double(x) + step;
            if (next > double(INT_MAX))
                break;
            x = static_cast<long long>(next);
            if (x >= static_cast<long long>(loopOut) - tolerance)
                break;
            ++sixteenths;
        }
        if (measured) {
            // quickLoop takes its start from the read position, rounded to a sixteenth, and not
            // from the cue, so it has to come after the jump.
            quickLoop(sixteenths * 0.25, false, true);
            return;
        }
    }

    // Without a measured length the loop keeps its span in frames and is only made to fit the
    // track.
    const int length = getTotalLength();
    int span = loopOut - loopIn;
    if (cue >= length)
        cue = length > 0 ? length - 1 : 0;
    // Halves the span until the loop ends inside the track. With length 10000, cue 9000 and span
    // 3000 it goes to 1500 and then 750, ending at 9750. The cue was limited to the track above,
    // so a span of 0 fits at the latest; in that case the old loop stays.
    while (static_cast<long long>(cue) + span > length)
        span /= 2;
    if (span != 0)
        setLoopPosition(cue, cue + span, true);
}

// ---- Loop ------------------------------------------------------------------------------------

void TimeStretchableAudioSource::setLoopPosition(int in, int out, bool noCache)
{
    out = std::min(out, getTotalLength());
    in = std::max(in, 0);
    m_loopIn = in;
    m_loopOut = out;
    bool known = true; // the detector clears it when there is no beat
    const double beat = m_scratchDeck->getBeatLengthAt(m_scratchDeck->getNextReadPosition(), &known);
    // A loop from 1000 to 1800 with beat length 400 at the read position is 2 beats. Without a
    // known beat the value 8.0 lies above the limit of 4 in getBarPhase, so such a loop gets no
    // phase compensation there.
    m_loopBeats = known && beat != 0.0 ? (double(out) - double(in)) / beat : 8.0;
    m_scratchDeck->setLoopPosition(in, out);
    EngineListener* listener = _listener();
    if (m_deck != -1 && listener != nullptr) {
        listener->setLoopIn(m_deck, in);
        listener->setLoopOut(m_deck, out);
    }
    if (!noCache) {
        _markPosition(LocationLoopIn, in);
        _markPosition(LocationLoopOut, out);
    }
}

void TimeStretchableAudioSource::getLoopPosition(int& in, int& out) const
{
    m_scratchDeck->getLoopPosition(in, out);
}

// Also the fallback of restorePeakData when the stored loop doesn't fit the track.
void TimeStretchableAudioSource::loopAll()
{
    setLoopPosition(0, getTotalLength(), false);
}

// Switches the loop and, if jump is set, brings a position outside it to the loop's start. Callers
// set the loop ends first, because the position is compared with them here.
void TimeStretchableAudioSource::setLoopActive(bool active, bool jump, bool exact)
{
    m_loopActive = active;
    // The offset adds up the wraps of the loop that ran before, so getBarPhase must start again
    // from zero.
    m_loopPhaseOffset = 0;
    m_scratchDeck->setLoopActive(active);
    if (!active || !jump)
        return;
    const int position = m_scratchDeck->getNextReadPosition();
    const int loopIn = m_loopIn;
    const int loopOut = m_loopOut;
    int tolerance = 0;
    if (!exact) {
        bool known = true; // the detector clears it when there is no beat
        const double beat = m_scratchDeck->getBeatLengthAt(position, &known);
        // Up to a quarter beat ahead of loop in is accepted, since playback is about to run into
        // the loop. With beat length 400 and loop in at 1000, position 920 stays while 890 jumps.
        // With exact set, or without a known beat, there is no such margin.
        tolerance = known ? zemUtils::truncToInt(beat * 0.25) : 0;
    }
    if (static_cast<long long>(loopIn) - tolerance <= position && position <= loopOut)
        return;
    int target = m_scratchDeck->getMinPosition() > double(loopIn) ? 0 : loopIn;
    target = std::min(target, getTotalLength());
    m_scratchDeck->jumpToPlaybackPosition(target, false);
    _reportChange(m_deck);
}

void TimeStretchableAudioSource::setLoopEnabled(bool enabled)
{
    setLoopActive(enabled, true, false);
}

bool TimeStretchableAudioSource::getLoopActive() const
{
    return m_scratchDeck->getLoopActive();
}

int TimeStretchableAudioSource::getLoopSize() const
{
    return m_loopOut - m_loopIn;
}

void TimeStretchableAudioSource::dropLoopIn()
{
    setLoopPosition(m_scratchDeck->getNextReadPosition(), m_loopOut, false);
}

void TimeStretchableAudioSource::dropLoopInQuantizedToSixteenth()
{
    // Without a beat there is no grid to round to, so the loop stays unchanged.
    if (!m_scratchDeck->beatDetectorAvailable())
        return;
    setLoopPosition(_nearestSixteenth(), m_loopOut, false);
}

// Ends the loop near the current position, with the length from loop in rounded to whole
// sixteenths, and starts it. The grid counts from loop in here, not from the bar.
void TimeStretchableAudioSource::dropLoopOut()
{
    const BeatContext context = _beatContext();
    const int position = context.position;
    const int loopIn = m_loopIn;
    const int beat = context.lengthInt();
    long long span = 0;
    // With beat length 400, loop in 1000 and position 1730, d is 730 and r is 30, so span becomes
    // 700.
    if (beat >= 4) {
        const long long d = static_cast<long long>(position) - loopIn;
        const long long s = beat / 4;
        const long long r = d % s;
        span = d - r + (r < s - r ? 0 : s);
    }
    // A distance that rounds to nothing is replaced by one sixteenth.
    if (beat < 4 || span == 0)
        span = zemUtils::truncToInt(context.length * 0.25);
    // The rounded end may lie behind playback. Going back by one span keeps the place within the
    // loop: position 1730 with span 700 moves to 1030, 30 frames into the loop. This must precede
    // setLoopActive, which would otherwise see a position past the end and jump to loop in itself.
    if (loopIn + span < position)
        _clampedJump(zemUtils::truncToInt(double(position) - double(span)), false);
    setLoopPosition(loopIn, zemUtils::truncToInt(double(loopIn) + double(span)), false);
    setLoopActive(true, true, false);
}

// Like dropLoopOut, but the length becomes a power of two of sixteenths: 1, 2, 4, 8 and so on. It
// brackets the rounded position between two such lengths, shorter and longer, and takes the nearer
// one.
void TimeStretchableAudioSource::dropLoopOutSmart()
{
    const int target = _nearestSixteenth();
    const int loopIn = m_loopIn;
    int sixteenth = zemUtils::truncToInt(getBeatLengthAt(loopIn) * 0.25);
    if (sixteenth <= 0) {
        dropLoopOut();
        return;
    }
    int beatFrame = 0;
    int beatInBar = 0;
    double fraction = 0.0;
    m_scratchDeck->getPreviousBeatInfo(loopIn, beatFrame, beatInBar, fraction);
    long long shorter = loopIn;
    long long longer = loopIn;
    if (shorter < target) {
        // Number of sixteenths until the beat length has to be read again. A loop in 200 frames
        // after its beat, with sixteenths of 100, leaves 2.
        int left = 4 - int((shorter - beatFrame) / sixteenth);
        long long done = 0;
        bool stuck = false;
        // Each pass moves the longer candidate from one power of two of sixteenths to the next.
        for (int power = 0; power < 31 && !stuck; ++power) {
            // Only the difference to the previous power is added. With loop in 1000, sixteenths of
            // 100 and target 1500, longer goes through 1100, 1200, 1400 and 1800, leaving 1400 and
            // 1800 as candidates.
            const long long steps = (1LL << power) - done;
            longer = shorter;
            for (long long i = 0; i < steps; ++i) {
                if (left <= 0) {
                    sixteenth =
                        zemUtils::truncToInt(0.25 * getBeatLengthAt(zemUtils::truncToInt(double(longer) + kBeatProbe)));
                    left = 4;
                }
                // A grid without beat length would never reach the position.
                if (sixteenth <= 0 || longer + sixteenth > INT_MAX) {
                    stuck = true;
                    break;
                }
                longer += sixteenth;
                --left;
            }
            if (longer >= target)
                break;
            done = 1LL << power;
            shorter = longer;
        }
    }
    // In the example 1400 is 100 away and 1800 is 300 away, so the shorter loop is taken. Equal
    // distances take the longer one.
    long long end = target - shorter < longer - target ? shorter : longer;
    // A target at loop in, or nearer to it than to the first sixteenth, would give an empty loop;
    // one sixteenth is the least.
    if (end == loopIn)
        end += std::max(sixteenth, 1);
    // Playback goes on as far into the loop as the target lies past its end: target 1500, loop in
    // 1000 and end 1400 give 1100.
    if (end < target)
        _clampedJump(zemUtils::truncToInt(double(target) + double(loopIn) - double(end)), false);
    setLoopPosition(loopIn, zemUtils::truncToInt(double(end)), false);
    setLoopActive(true, true, false);
}

// Starts a loop of the given number of beats. Without resize it begins at the current position;
// with resize it keeps loop in and changes the length. Above one beat, fractions are rounded up to
// whole beats. m_quickLoopBeats and m_quickLoopLength carry the result over to the next resize.
void TimeStretchableAudioSource::quickLoop(double beats, bool resize, bool quantize)
{
    // NaN is the one value that differs from itself. It would fail all the comparisons below and
    // end up as a length.
    if (!(beats == beats))
        return;
    const int length = getTotalLength();
    const int position = m_scratchDeck->getNextReadPosition();
    int end = quantize ? _nearestSixteenth() : position;
    if (end >= length)
        end = length > 0 ? length - 1 : 0;
    const double beatAtEnd = getBeatLengthAt(end);
    const int start = resize ? int(m_loopIn) : end;
    const double beatAtStart = getBeatLengthAt(start);
    int startBeat = 0;
    int beatInBar = 0;
    double fraction = 0.0;
    m_scratchDeck->getPreviousBeatInfo(start, startBeat, beatInBar, fraction);

    // The loop's length, measured beat by beat from the start's beat.
    long long span = 0;
    // Reads the beat length at the place reached so far, so the sum follows a changing tempo.
    // Returning false on a missing beat length, or once the span reaches the int range, ends the
    // counting loops that call it.
    const auto addBeat = [&] {
        const double beat = getBeatLengthAt(zemUtils::truncToInt(double(startBeat) + double(span)));
        if (!(beat > 0.0) || span >= INT_MAX)
            return false;
        span = zemUtils::truncToInt(double(span) + beat);
        return true;
    };
    if (beats > 1.0) {
        int count = 0;
        span = kBeatProbe;
        if (resize && m_quickLoopBeats > 1.0) {
            // The loop already ends at the end of the track and can't grow, so the listener is
            // told and the loop stays as it is.
            if (m_loopOut >= length && beats > m_quickLoopBeats) {
                EngineListener* listener = _listener();
                if (m_deck != -1 && listener != nullptr)
                    listener->quickLoopAborted(m_deck);
                return;
            }
            // Growing carries on from the stored loop: from 4 to 8 beats, count starts at 4 and
            // four more beats are added.
            count = int(m_quickLoopBeats);
            span = static_cast<long long>(m_quickLoopLength) + kBeatProbe;
        }
        // Shrinking can't reuse the stored length and counts again from the start's beat.
        if (resize && beats < m_quickLoopBeats) {
            span = kBeatProbe;
            const double wanted = std::ceil(beats);
            for (int i = 0; i < wanted && addBeat(); ++i) {}
        } else {
            while (count < beats && addBeat())
                ++count;
        }
    } else {
        span = zemUtils::truncToInt(beatAtEnd * beats + kBeatProbe);
    }
    if (beats < kSmallestLoopBeats) {
        // With a beat of 22050 frames this is 86 frames. Storing the limit as the beat count keeps
        // the next resize in step with the length in use.
        span = zemUtils::truncToInt(beatAtStart * kSmallestLoopBeats);
        m_quickLoopLength = int(span);
        m_quickLoopBeats = kSmallestLoopBeats;
    } else {
        m_quickLoopLength = int(span);
        m_quickLoopBeats = beats;
    }
    const double beatAtLoopEnd = getBeatLengthAt(zemUtils::truncToInt(double(startBeat) + double(span)));

    bool jumpIn = true;
    if (!resize) {
        m_loopIn = end;
    } else {
        const long long total = static_cast<long long>(m_loopOut) - m_loopIn;
        if (total < 3)
            return;
        // Going back in steps that divide the old loop evenly keeps the position in time with the
        // new loop. Loop in 1000, old length 1600, new span 400 and position 2500 give a step of
        // 400 and the stops 2100, 1700 and 1300, which is within the span.
        if (span < total && span < static_cast<long long>(end) - m_loopIn) {
            // The loop shrinks past the position: step back by whole new loop lengths.
            const double ratio = span > 0 ? std::nearbyint(double(total) / double(span)) : double(INT_MAX);
            const long long repeats = ratio >= double(INT_MAX) ? INT_MAX : static_cast<long long>(ratio);
            if (repeats == 0)
                return;
            const long long step = total / repeats;
            if (step <= 0)
                return;
            long long moved = end;
            do
                moved -= step;
            while (moved - m_loopIn > span);
            _clampedJump(int(moved), false);
            // The position has just been placed, so setLoopActive must not move it to loop in.
            jumpIn = false;
        }
    }
    // The loop end below divides by this length.
    if (beatAtStart == 0.0)
        return;
    const int loopIn = m_loopIn;
    // The start's distance from its beat is scaled to the beat length at the loop's end, so both
    // ends lie at the same fraction of a beat. With beat 1000, loop in 1100, span 1600 and lengths
    // 400 at the start and 440 at the end, loop out is 2600 + 110 = 2710.
    const int loopOut = zemUtils::truncToInt(double(startBeat) + double(span)
                                             + (double(loopIn) - double(startBeat)) * beatAtLoopEnd / beatAtStart);
    setLoopPosition(loopIn, loopOut, false);
    setLoopActive(true, jumpIn, false);
}

void TimeStretchableAudioSource::quickLoopQuantizedToSixteenth(double beats, bool resize)
{
    if (m_scratchDeck->beatDetectorAvailable())
        quickLoop(beats, resize, true);
}

// Loops the beats just played: the start is found by walking back from the current beat, and the
// end is the current position or its nearest sixteenth. A fractional number of beats is rounded
// up. The unnamed second parameter has no effect.
void TimeStretchableAudioSource::quickLoopBefore(double beats, bool, bool quantize)
{
    if (!m_scratchDeck->beatDetectorAvailable())
        return;
    const BeatContext context = _beatContext();
    long long back = kBeatProbe;
    if (beats > 0.0) {
        const double wanted = std::ceil(beats);
        for (int i = 0; i < wanted; ++i) {
            // The length is read at the place reached going back, so each earlier beat counts with
            // its own tempo.
            const double beat = getBeatLengthAt(zemUtils::truncToInt(double(context.beat) - double(back)));
            if (!(beat > 0.0) || back >= INT_MAX)
                break;
            back = zemUtils::truncToInt(double(back) + beat);
        }
    }
    const int end = quantize ? _nearestSixteenth() : context.position;
    setLoopPosition(zemUtils::truncToInt(double(context.beat) - double(back)), end, false);
    m_scratchDeck->setLoopActive(true);
    const int position = m_scratchDeck->getNextReadPosition();
    // Rounding can put the end behind playback. One loop length back keeps the place: position
    // 1730 with a loop from 1000 to 1700 goes to 1030.
    if (m_loopOut < position) {
        _clampedJump(zemUtils::truncToInt(double(position) + double(m_loopIn) - double(m_loopOut)), false);
        _reportChange(m_deck);
    }
}

// Requests the buffers for all marked places at once. restorePeakData needs it because it writes
// the cue fields directly, without the requests that the setters make.
void TimeStretchableAudioSource::cacheReadPositions()
{
    _markPosition(LocationTrackStart, 0);
    _markPosition(LocationLoopIn, m_loopIn);
    _markPosition(LocationLoopOut, m_loopOut);
    _markPosition(LocationCue, m_cuePosition);
    // Relies on the quick cue kinds being consecutive numbers from LocationQuickCue1 on.
    for (int i = 0; i < int(m_quickCues.size()); ++i)
        _markPosition(LocationQuickCue1 + i, m_quickCues[size_t(i)]);
}
