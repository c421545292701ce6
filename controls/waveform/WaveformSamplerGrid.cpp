// The beat grid, the tempo anchors and the cue, loop and quick-cue markers of the store.
#include "controls/waveform/WaveformSampler.h"
#include "controls/waveform/WaveformViewControl.h"
#include "foundation/utils/SaturatingCast.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// A record is three 32-bit words, so 12 must change together with the word numbers that
// setPhaseGridData passes to wordAt.
constexpr int kRecordBytes = 12;

// Reads through qFromLittleEndian, which sets no alignment demand on the source, so a record may
// start at any byte of the array. The caller keeps word within 0 to 2.
std::int32_t wordAt(const char* record, int word)
{
    return qFromLittleEndian<std::int32_t>(record + word * 4);
}

// Compares pointers, not positions, in a linear search, and gives the list's end for an absent
// item. Walking the whole grid through getNextBeatMarker therefore costs quadratic time.
template <typename List, typename Item>
typename List::const_iterator findIn(const List& list, Item* item)
{
    return std::find(list.begin(), list.end(), item);
}

} // namespace

// Leaves the quick-cue markers alone: clearSampler and the destructor delete those themselves. The
// pointers go back to null because the setters take null as the sign to make a new marker.
void WaveformSampler::_clearMarkers()
{
    delete m_loopInMarker;
    m_loopInMarker = nullptr;
    delete m_loopOutMarker;
    m_loopOutMarker = nullptr;
    delete m_cueMarker;
    m_cueMarker = nullptr;
    _deleteGrid();
    for (PhaseGridMarker* marker : m_pendingMarkers)
        delete marker;
    m_pendingMarkers.clear();
    for (Part* part : m_parts)
        delete part;
    m_parts.clear();
}

// Does not reset m_anchorCount, so each caller has to bring the count in line with the grid that
// follows.
void WaveformSampler::_deleteGrid()
{
    // The displayed and anchor lists only point into the marker list.
    m_displayedMarkers.clear();
    m_anchors.clear();
    for (PhaseGridMarker* marker : m_phaseGridMarkers)
        delete marker;
    m_phaseGridMarkers.clear();
}

void WaveformSampler::_noticeTrackHasAnchors(bool hasAnchors)
{
    // Held for the call: the registry may otherwise go while it hears the notice.
    const zem::refptr<WaveformViewControl> registry(m_registry.get());
    if (registry)
        registry->setTrackHasAnchors(m_deckIndex, hasAnchors);
}

// Reads both loop markers unchecked, so callers test them for null first. A loop from 0 to the
// track length counts as no loop at all.
bool WaveformSampler::_isLoopWholeTrack() const
{
    return m_loopInMarker->position == 0 && m_loopOutMarker->position == m_trackLength;
}

// Callers rule out a track length of 0 before they divide here.
double WaveformSampler::_fraction(int position) const
{
    return double(position) / double(m_trackLength);
}

// Emits even when the length stays the same.
void WaveformSampler::setRegularBeatLength(int length)
{
    m_regularBeatLength = length;
    emit regularBeatLengthChanged();
}

// Builds the new markers in the pending list, gathers their anchors, then swaps that list in as
// the grid and adds a guard marker at each end.
void WaveformSampler::setPhaseGridData(QByteArray data)
{
    // Integer division drops a trailing partial record: 30 bytes give 2 records.
    const int records = data.size() / kRecordBytes;
    m_expectedMarkerCount = records;
    m_pendingMarkers.reserve(size_t(records));

    // Runs before the record check, so data without a complete record still empties the anchor
    // list and sends the notice.
    m_anchors.clear();
    m_anchorCount = 0;
    _noticeTrackHasAnchors(false);
    // Bytes that hold no complete record are no grid: the one in place stays.
    if (records == 0)
        return;

    const int previousCount = int(m_phaseGridMarkers.size());
    const char* bytes = data.constData();
    for (int i = 0; i < records; ++i) {
        const char* record = bytes + size_t(i) * kRecordBytes;
        // Only the value 1 marks an anchor; any other value in the third word, such as 2, does
        // not.
        auto* marker = new PhaseGridMarker(wordAt(record, 0), wordAt(record, 1), wordAt(record, 2) == 1);
        if (marker->isAnchor) {
            if (m_anchorCount < previousCount - 1)
                ++m_anchorCount;
            // A marker just made cannot be on the list yet: no search, so a grid of
            // many anchors reads in linear time.
            _appendTempoAnchor(marker);
        }
        m_pendingMarkers.push_back(marker);
    }
    if (int(m_pendingMarkers.size()) == m_expectedMarkerCount && !m_anchors.empty())
        _noticeTrackHasAnchors(true);

    // The anchors just read point into the pending list, which becomes the grid.
    PhaseGridMarkerList anchors;
    // Moved aside because _deleteGrid clears m_anchors, which would lose the anchors just read.
    anchors.swap(m_anchors);
    _deleteGrid();
    m_anchors.swap(anchors);
    // The pending list takes over the emptied grid list, so the next call starts with no pending
    // markers.
    m_phaseGridMarkers.swap(m_pendingMarkers);

    // The average spacing, not a measured one: 10584000 samples with 480 records give 22050.
    // records is at least 1 here.
    m_regularBeatLength = zemUtils::clampToInt(std::int64_t(std::trunc(float(m_trackLength) / float(records))));
    // A directly connected slot runs before the guards are in place; phaseGridMarkersLoaded
    // announces the finished grid.
    emit regularBeatLengthChanged();

    // Read before the inserts, after which front and back are the guards.
    const int first = m_phaseGridMarkers.front()->position;
    const int last = m_phaseGridMarkers.back()->position;
    // With a first beat at 1000 and a length of 22050 this guard sits at -21050. The sum is taken
    // in 64 bits so that it cannot overflow, and beat number -1 keeps a guard from counting as a
    // down beat.
    m_phaseGridMarkers.insert(
        m_phaseGridMarkers.begin(),
        new PhaseGridMarker(zemUtils::clampToInt(std::int64_t(first) - m_regularBeatLength), -1, false));
    m_phaseGridMarkers.push_back(
        new PhaseGridMarker(zemUtils::clampToInt(std::int64_t(last) + m_regularBeatLength), -1, false));
    emit phaseGridMarkersLoaded();
}

// Adds no guards, unlike setPhaseGridData. Beats count from 0, so 0, 4, 8 and so on open bars. A
// count of 0 leaves an empty grid and a regular length of 0.
void WaveformSampler::createFakedPhaseGridData(int beatLength, int count)
{
    // Anchors and displayed entries would point at the markers replaced here.
    _deleteGrid();
    m_anchorCount = 0;
    for (int i = 0; i < count; ++i)
        m_phaseGridMarkers.push_back(new PhaseGridMarker(zemUtils::clampToInt(std::int64_t(i) * beatLength), i, false));
    // Spreads the whole track over the beats, so it can exceed beatLength: 100000 samples with 4
    // beats of 22050 give 25000.
    m_regularBeatLength = count > 0 ? zemUtils::clampToInt(std::int64_t(double(m_trackLength) / double(count))) : 0;
    emit regularBeatLengthChanged();
    emit phaseGridMarkersLoaded();
}

// Later calls move the existing marker instead of replacing it, so its last drawn pixel position
// survives. The signal goes out even when the position is unchanged.
void WaveformSampler::setLoopInMarker(int positionInSamples)
{
    if (m_loopInMarker == nullptr)
        m_loopInMarker = new LoopMarker(LoopInMarkerType, positionInSamples);
    else
        m_loopInMarker->position = positionInSamples;
    emit markerPositionChanged();
}

void WaveformSampler::setLoopOutMarker(int positionInSamples)
{
    if (m_loopOutMarker == nullptr)
        m_loopOutMarker = new LoopMarker(LoopOutMarkerType, positionInSamples);
    else
        m_loopOutMarker->position = positionInSamples;
    emit markerPositionChanged();
}

void WaveformSampler::setCueMarker(int markerPosition)
{
    if (m_cueMarker == nullptr)
        m_cueMarker = new CueMarker(CueMarkerType, markerPosition, -1);
    else
        m_cueMarker->position = markerPosition;
    emit markerPositionChanged();
}

void WaveformSampler::setQuickCueMarker(int quickCueIndex, int positionInSamples)
{
    if (quickCueIndex < 0 || quickCueIndex >= int(m_quickCueMarkers.size()))
        return;
    // A reference to the slot, so that a marker made below lands in the list.
    CueMarker*& marker = m_quickCueMarkers[size_t(quickCueIndex)];
    if (marker == nullptr)
        marker = new CueMarker(QuickCueMarkerType, positionInSamples, quickCueIndex + 1);
    else
        marker->position = positionInSamples;
    emit markerPositionChanged();
}

// Leaves the flag alone unless loop-in lies strictly before loop-out; equal positions do not
// toggle it.
void WaveformSampler::switchLoop()
{
    if (m_loopInMarker == nullptr || m_loopOutMarker == nullptr || _isLoopWholeTrack())
        return;
    if (m_loopInMarker->position < m_loopOutMarker->position)
        m_loop = !m_loop;
}

bool WaveformSampler::areLoopMarkersSet() const
{
    return m_loopInMarker != nullptr && m_loopOutMarker != nullptr && !_isLoopWholeTrack();
}

WaveformSampler::PhaseGridMarker* WaveformSampler::getBeatMarkerAt(unsigned index) const
{
    return index < m_phaseGridMarkers.size() ? m_phaseGridMarkers[index] : nullptr;
}

int WaveformSampler::getIndexOfFirstBeatMarker() const
{
    // Also -1 for a grid from setPhaseGridData, whose first marker is a guard; a faked grid gives
    // 0.
    return m_phaseGridMarkers.empty() ? -1 : m_phaseGridMarkers.front()->beatNumber;
}

WaveformSampler::PhaseGridMarkerList::const_iterator WaveformSampler::getBeatMarkerAtSample(int sample,
                                                                                            bool nearest) const
{
    const PhaseGridMarkerList& markers = m_phaseGridMarkers;
    if (markers.empty() || sample <= 0)
        return markers.begin();
    if (sample >= markers.back()->position)
        return markers.end() - 1;

    // Binary search, which needs the markers in ascending order of position. For markers at 0,
    // 22050, 44100 and 66150 and sample 40000 it ends with high 1 and low 2.
    int low = 0;
    int high = int(markers.size()) - 1;
    while (low <= high) {
        const int mid = (low + high) / 2;
        const int position = markers[size_t(mid)]->position;
        if (position == sample)
            return markers.begin() + mid;
        if (position < sample)
            low = mid + 1;
        else
            high = mid - 1;
    }
    // No hit: high is the last marker before the sample, low the first after it.
    if (high < 0)
        return markers.begin();
    // In that example the distances are 4100 after and 17950 before, so nearest picks index 2 and
    // otherwise index 1 is returned. A tie goes to the earlier marker.
    if (nearest && low < int(markers.size())) {
        const std::int64_t after = std::int64_t(markers[size_t(low)]->position) - sample;
        const std::int64_t before = std::int64_t(sample) - markers[size_t(high)]->position;
        if (after < before)
            return markers.begin() + low;
    }
    return markers.begin() + high;
}

WaveformSampler::PhaseGridMarker* WaveformSampler::getNextBeatMarker(PhaseGridMarker* marker) const
{
    if (marker == nullptr)
        return nullptr;
    const auto it = findIn(m_phaseGridMarkers, marker);
    // The end test comes first, since stepping past the end iterator is undefined.
    if (it == m_phaseGridMarkers.end() || it + 1 == m_phaseGridMarkers.end())
        return nullptr;
    return *(it + 1);
}

WaveformSampler::PhaseGridMarker* WaveformSampler::getPreviousBeatMarker(PhaseGridMarker* marker) const
{
    if (marker == nullptr)
        return nullptr;
    const auto it = findIn(m_phaseGridMarkers, marker);
    if (it == m_phaseGridMarkers.end() || it == m_phaseGridMarkers.begin())
        return nullptr;
    return *(it - 1);
}

bool WaveformSampler::isMarkerLast(PhaseGridMarker* marker) const
{
    return marker == nullptr || findIn(m_phaseGridMarkers, marker) == m_phaseGridMarkers.end();
}

int WaveformSampler::getLengthOfBeat(PhaseGridMarker* marker) const
{
    const PhaseGridMarker* next = getNextBeatMarker(marker);
    // A non-null next proves that marker is non-null and in the list, so reading its position
    // below is valid.
    if (next == nullptr)
        return m_regularBeatLength;
    const double distance = double(next->position) - double(marker->position);
    // Halves round up: 22050 becomes 22100, while 22049 becomes 22000.
    return zemUtils::clampToInt(std::int64_t(std::floor(distance / 100.0 + 0.5)) * 100);
}

// Writes to each marker, so they must still exist; _deleteGrid empties the list itself without
// touching them.
void WaveformSampler::clearDisplayedPhaseGridMarkers()
{
    for (PhaseGridMarker* marker : m_displayedMarkers)
        marker->pixelPosition = -1.0;
    m_displayedMarkers.clear();
}

// marker must not be null, because clearing the list writes through every entry. A marker already
// listed is not added twice.
void WaveformSampler::addDisplayedPhaseGridMarker(PhaseGridMarker* marker)
{
    if (findIn(m_displayedMarkers, marker) == m_displayedMarkers.end())
        m_displayedMarkers.push_back(marker);
}

void WaveformSampler::reserveMemoryDisplayedPhaseGridMarkers(int count)
{
    if (count > 0)
        m_displayedMarkers.reserve(size_t(count));
}

// A duplicate is ignored without a signal. m_anchorCount is not touched here;
// incrementAnchorsCount and decrementAnchorsCount change it separately.
void WaveformSampler::addTempoAnchor(PhaseGridMarker* marker)
{
    if (findIn(m_anchors, marker) == m_anchors.end())
        _appendTempoAnchor(marker);
}

void WaveformSampler::_appendTempoAnchor(PhaseGridMarker* marker)
{
    m_anchors.push_back(marker);
    // Records the first anchor added to an empty list, which need not be the earliest in the
    // track.
    if (m_anchors.size() == 1 && marker != nullptr)
        m_firstAnchorPosition = marker->position;
    emit tempoAnchorsChanged();
}

// Only takes the pointer off the list; the marker stays in the grid with its isAnchor flag as it
// was. The signal is emitted even when marker was not listed.
void WaveformSampler::removeTempoAnchor(PhaseGridMarker* marker)
{
    const auto it = findIn(m_anchors, marker);
    if (it != m_anchors.end())
        m_anchors.erase(it);
    if (m_anchors.empty())
        _noticeTrackHasAnchors(false);
    emit tempoAnchorsChanged();
}

// Needs one anchor strictly before and one strictly after, in any list order. With anchors at
// 22050 and 88200, a marker at 44100 qualifies and the one at 22050 does not.
bool WaveformSampler::isMarkerSurroundedByAnchors(PhaseGridMarker* marker) const
{
    if (marker == nullptr)
        return false;
    bool below = false;
    bool above = false;
    for (const PhaseGridMarker* anchor : m_anchors) {
        if (anchor == nullptr)
            continue;
        below = below || anchor->position < marker->position;
        above = above || anchor->position > marker->position;
    }
    return below && above;
}

void WaveformSampler::incrementAnchorsCount()
{
    // The cast to int matters for an empty grid: the limit becomes -1 and the count stays put,
    // where an unsigned size would wrap to a huge limit.
    if (m_anchorCount < int(m_phaseGridMarkers.size()) - 1)
        ++m_anchorCount;
}

void WaveformSampler::decrementAnchorsCount()
{
    if (m_anchorCount > 0)
        --m_anchorCount;
}

bool WaveformSampler::isMarker(double from, double to, int position) const
{
    if (m_trackLength == 0)
        return false;
    // A column of zero width makes fmod return NaN, so the comparisons fail and the result is
    // false.
    const double width = to - from;
    const double fraction = _fraction(position);
    return fraction >= from - std::fmod(from, width) && fraction <= to + std::fmod(to, width);
}

// True when the position lies at or after the column's start, snapped down to a multiple of its
// width as in getSampleValue. A column from 0.3125 to 0.4375 starts at 0.25.
bool WaveformSampler::isMarkerLess(double from, double to, int position) const
{
    if (m_trackLength == 0)
        return false;
    return _fraction(position) >= from - std::fmod(from, to - from);
}

// True when the position lies at or before the snapped end: 0.375 for a column from 0.3125 to
// 0.4375.
bool WaveformSampler::isMarkerBigger(double from, double to, int position) const
{
    if (m_trackLength == 0)
        return false;
    return to - std::fmod(to, to - from) >= _fraction(position);
}

// True only when start to end covers the whole snapped column; partial overlap is not enough. For
// a column snapped to 0.25 and 0.375 in a track of 1000 samples, 200 to 400 passes and 300 to 400
// fails.
bool WaveformSampler::isSampleInRange(double from, double to, int start, int end) const
{
    if (m_trackLength == 0)
        return false;
    const double width = to - from;
    const double low = from - std::fmod(from, width);
    const double high = to - std::fmod(to, width);
    const double startFraction = _fraction(start);
    const double endFraction = _fraction(end);
    return startFraction <= low && startFraction <= high && endFraction >= low && endFraction >= high;
}
