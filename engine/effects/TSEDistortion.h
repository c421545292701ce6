#pragma once
// One channel's soft saturator and sample-rate reducer.
#include "foundation/base/refcounted.h"

class EngineListener;

/**
    Two modes. Drive: an optional bass-emphasis low-pass blend, a gentle low cut and an
    odd saturation curve tending to ±0.75, mixed with the clean signal by the drive.
    Reduction: sample-and-hold at a lower effective rate with interpolation at the
    sampling instant, blended with the held value, then bit-depth reduction.

    Drive changes ramp over 10 ms, the hold length over 100 ms. Nothing allocates.
*/
class TSEDistortion : public zem::refcounted
{
public:
    /** Reads the master bass-emphasis switch once through the listener's property map;
        the listener is not kept. */
    TSEDistortion(double sampleRate, EngineListener* listener);

    /** Processes one channel block in the current mode; in and out may be the same array. */
    void Traitement(const double* in, double* out, int n);
    /** Drive (0 to 1), reduction amount (0 to 1), bit depth (0: fine, 1: coarse) and mode. */
    void setParametre(double drive, double amount, double depth, bool reduction);
    /** The effective sampling rate of the reduction, in Hz. */
    int getSampleReduxRate() const;
    void setBassEmphasis(bool on) { m_bassEmphasis = on; }
    bool getBassEmphasis() const { return m_bassEmphasis; }

    double getSampleRate() const { return m_sampleRate; }
    double getCurrentDrive() const { return m_currentDrive; }
    double getQuantiserScale() const { return m_quantiserScale; }
    double getTargetHoldLength() const { return m_targetHoldLength; }
    double getCurrentHoldLength() const { return m_currentHoldLength; }
    double getTargetBlend() const { return m_targetBlend; }

private:
    void _disto(const double* in, double* out, int n);
    void _redux(const double* in, double* out, int n);

    double m_sampleRate;
    double m_currentDrive = 0.0;
    bool m_driveRamp = false;
    double m_targetDrive = 0.0;
    double m_driveStep = 0.0;
    double m_shaperInput = 0.0;
    double m_smoother = 0.0;
    double m_smootherCoefficient;
    double m_lowCut = 0.0;
    double m_lowCutCoefficient;
    bool m_reduction = false;
    double m_quantiserScale = 32768.0;
    double m_targetHoldLength = 1.0;
    double m_currentHoldLength = 1.0;
    double m_holdStep = 0.0;
    double m_previousInput = 0.0;
    double m_holdPhase = 0.0;
    double m_olderHeld = 0.0;
    double m_newerHeld = 0.0;
    bool m_bassEmphasis = false;
    double m_targetBlend = 0.0;
    double m_blendStep = 0.0;
    double m_currentBlend = 0.0;
    double m_lastSampled = 0.0;
};
