// The master section's mixing commands: they store a value that the next block reads and
// pass it on to the crossfaders or the cue bus.
#include "engine/mixer/Device.h"

#include "engine/mixer/Cue.h"

void Device::zem_crossFade(double x)
{
    m_crossfaderPosition.store(x, std::memory_order_relaxed);
    const double a = m_transformLeft.load(std::memory_order_relaxed) ? 1.0 : 1.0 - x;
    const double b = m_transformRight.load(std::memory_order_relaxed) ? 1.0 : x;
    m_pflCrossfader.setCrossfade(a, b);
    if (!m_crossfaderPFL.load(std::memory_order_relaxed)) {
        m_mainCrossfader.setCrossfade(a, b);
        m_mainCrossfaderPosition.store(x, std::memory_order_relaxed);
    }
}

void Device::zem_setCrossFaderCurve(double curve)
{
    m_crossfaderCurve.store(curve, std::memory_order_relaxed);
    m_mainCrossfader.setCurve(curve);
    m_pflCrossfader.setCurve(curve);
}

void Device::zem_setCrossfaderAlgorithm(int algorithm)
{
    m_algorithm.store(algorithm, std::memory_order_relaxed);
    (m_crossfaderPFL.load(std::memory_order_relaxed) ? m_pflCrossfader : m_mainCrossfader).setAlgorithm(algorithm);
}

void Device::zem_setCrossfaderAlgorithmInverted(bool inverted)
{
    m_algorithmInverted.store(inverted, std::memory_order_relaxed);
    (m_crossfaderPFL.load(std::memory_order_relaxed) ? m_pflCrossfader : m_mainCrossfader)
        .setCrossfaderAlgorithmInverted(inverted);
}

void Device::zem_setCrossFaderPFL(bool on)
{
    m_crossfaderPFL.store(on, std::memory_order_relaxed);
    if (!on) {
        m_mainCrossfader.setAlgorithm(m_algorithm.load(std::memory_order_relaxed));
        m_mainCrossfader.setCrossfaderAlgorithmInverted(m_algorithmInverted.load(std::memory_order_relaxed));
    }
}

void Device::zem_setCrossfaderInputLeft(EDeck deck, bool on)
{
    if (deck >= Deck1 && deck <= Deck4)
        m_sideA[size_t(deck)].store(on, std::memory_order_relaxed);
}

void Device::zem_setCrossfaderInputRight(EDeck deck, bool on)
{
    if (deck >= Deck1 && deck <= Deck4)
        m_sideB[size_t(deck)].store(on, std::memory_order_relaxed);
}

void Device::zem_setMasterVolume(double volume) { m_masterVolumeTarget.store(volume, std::memory_order_relaxed); }

void Device::zem_setPhoneVolume(double volume) { m_phoneVolumeTarget.store(volume, std::memory_order_relaxed); }

void Device::zem_setCueMix(double mix) { m_cueMix.store(mix, std::memory_order_relaxed); }

void Device::zem_enableSplitCueMode(bool on)
{
    m_splitCue.store(on, std::memory_order_relaxed);
    m_cue->enableSplitMode(on);
}

void Device::zem_setInternalMixerMode(bool on)
{
    m_internalMixerMode.store(on, std::memory_order_relaxed);
    if (!on && m_listener) {
        m_cuePeakHold.store(0.0, std::memory_order_relaxed);
        m_masterPeakHold.store(0.0, std::memory_order_relaxed);
    }
}

void Device::zem_setEngineQuality(bool on) { m_engineQuality.store(on, std::memory_order_relaxed); }

void Device::zem_setMasterTempo(double tempo) { m_requestedMasterTempo.store(tempo, std::memory_order_relaxed); }

void Device::zem_setSchaffelMode(bool on)
{
    m_schaffelMode.store(on, std::memory_order_relaxed);
    for (zem::refptr<SignalPath>& deck : m_decks)
        deck->setSchaffelMode(on);
}
