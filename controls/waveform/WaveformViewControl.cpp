#include "controls/waveform/WaveformViewControl.h"

#include "controls/waveform/WaveformSampler.h"
#include "foundation/state/Property.h"
#include "foundation/translators/NormalizedFloatTranslator.h"

#include <QQmlEngine>
#include <QThread>

namespace {

// The longest waveform view, in seconds, while the master section has not registered its
// zoom: the upper end of the range it registers.
constexpr float kDefaultMaxWaveformZoom = 40.0f;
constexpr int kDeckCount = 4;

} // namespace

WaveformViewControl::WaveformViewControl(StateMap* map)
    : m_stateMap(map)
{
    // Stores made later by an engine thread would belong to it and never run their queued
    // slots; the decks' stores are made here, on the GUI thread, before any engine exists.
    const std::lock_guard<std::mutex> guard(m_lock);
    for (int deck = 0; deck < kDeckCount; ++deck)
        m_samplers.insert(deck, _makeSampler(deck));
}

WaveformViewControl::~WaveformViewControl()
{
    // A store that outlives the registry must find its link null before the registry
    // comes apart, not only once the counted base goes.
    zem::LifeSign* sign = lifeSign();
    sign->alive.store(0, std::memory_order_release);
    sign->object.store(nullptr, std::memory_order_release);
    const std::lock_guard<std::mutex> guard(m_lock);
    m_samplers.clear();
    m_stateMap = nullptr;
}

WaveformSampler* WaveformViewControl::getSampler(int deck)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_samplers.constFind(deck);
    if (found != m_samplers.constEnd())
        return found->get();
    const zem::refptr<WaveformSampler> sampler = _makeSampler(deck);
    m_samplers.insert(deck, sampler);
    return sampler.get();
}

void WaveformViewControl::setParent(QObject* parent)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    m_samplerParent = parent;
}

zem::refptr<WaveformSampler> WaveformViewControl::_makeSampler(int deck)
{
    zem::refptr<WaveformSampler> sampler(new WaveformSampler(deck, m_samplerParent));
    sampler->setMaxWaveformZoomValue(_maxWaveformZoom());
    // A new object belongs to the thread that made it, and only that thread may hand it on.
    if (sampler->thread() != thread())
        sampler->moveToThread(thread());
    QQmlEngine::setObjectOwnership(sampler.get(), QQmlEngine::CppOwnership);
    return sampler;
}

float WaveformViewControl::_maxWaveformZoom() const
{
    if (!m_stateMap)
        return kDefaultMaxWaveformZoom;
    const zem::refptr<Property> zoom(m_stateMap->getProperty("/Engine/Master/WaveformZoom"));
    const zem::refptr<Translator> translator(zoom ? zoom->translator() : nullptr);
    auto* range = dynamic_cast<NormalizedFloatTranslator*>(translator.get());
    return range != nullptr ? range->maximum() : kDefaultMaxWaveformZoom;
}

void WaveformViewControl::offsetPhase(int deckIndex, int offset)
{
    emit offsetPhaseChanged(deckIndex, offset);
}

void WaveformViewControl::setAnchor(int deckIndex, int beatPosition, bool isAnchor)
{
    emit setAnchorChanged(deckIndex, beatPosition, isAnchor);
}

void WaveformViewControl::setAnchorPosition(int deckIndex, int beatPosition, int newPosition)
{
    emit setAnchorPositionChanged(deckIndex, beatPosition, newPosition);
}

void WaveformViewControl::setTrackHasAnchors(int deckIndex, bool hasAnchors)
{
    emit setTrackHasAnchorsChanged(deckIndex, hasAnchors);
}

void WaveformViewControl::touchScratchWheel(int deckIndex, bool pressed)
{
    emit touchScratchWheelChanged(deckIndex, pressed);
}

void WaveformViewControl::moveScratchWheel(int deckIndex, float distance)
{
    emit moveScratchWheelChanged(deckIndex, distance);
}

void WaveformViewControl::phaseMoveScratchWheel(int deckIndex, float intensity)
{
    emit phaseMoveScratchWheelChanged(deckIndex, intensity);
}
