/*
 * Spreads each setting over two mono filter blocks and filters a stereo buffer in place through
 * them. Setters store the value as given, in hertz or decibels, then forward it to both blocks,
 * gains as linear factors. The stored copies let a rate change replay the whole setup.
 */
#include "engine/mixer/Equalizer.h"

#include "foundation/utils/SharedUtils.h"

Equalizer::Equalizer()
    : m_left(new TSEEqualizer())
    , m_right(new TSEEqualizer())
{
}

Equalizer::~Equalizer() = default;

void Equalizer::setSampleRate(double rate)
{
    // Passing an unchanged rate on would clear the filter memories in mid-signal.
    if (rate == m_sampleRate)
        return;
    m_sampleRate = rate;
    m_left->setSampleRate(rate);
    m_right->setSampleRate(rate);
    setLowFrequency(m_lowFrequency);
    setHighFrequency(m_highFrequency);
    setLowGain(m_lowGain);
    setMedGain(m_medGain);
    setHighGain(m_highGain);
}

void Equalizer::setLowFrequency(double hz)
{
    m_lowFrequency = hz;
    m_left->setFreq1(hz);
    m_right->setFreq1(hz);
}

void Equalizer::setHighFrequency(double hz)
{
    m_highFrequency = hz;
    m_left->setFreq2(hz);
    m_right->setFreq2(hz);
}

void Equalizer::setLowGain(double dB)
{
    m_lowGain = dB;
    const double gain = dBtoDouble(dB);
    m_left->setGainLow(gain);
    m_right->setGainLow(gain);
}

void Equalizer::setMedGain(double dB)
{
    m_medGain = dB;
    const double gain = dBtoDouble(dB);
    m_left->setGainMidle(gain);
    m_right->setGainMidle(gain);
}

void Equalizer::setHighGain(double dB)
{
    m_highGain = dB;
    const double gain = dBtoDouble(dB);
    m_left->setGainHigh(gain);
    m_right->setGainHigh(gain);
}

void Equalizer::process(double* left, double* right, int n)
{
    // With two distinct buffers the blocks can share one vector pass once both have settled;
    // otherwise each block runs alone.
    if (left != nullptr && right != nullptr && left != right) {
        TSEEqualizer::TraitementStereo(*m_left, *m_right, left, right, left, right, n);
        return;
    }
    if (left != nullptr)
        m_left->Traitement(left, left, n);
    if (right != nullptr)
        m_right->Traitement(right, right, n);
}
