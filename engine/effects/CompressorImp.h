#pragma once
// The soft-knee peak compressor block of the compressor unit.
#include "foundation/base/refcounted.h"

class EngineListener;

/**
    A stereo peak compressor whose output peaks settle near 0.5: a gliding drive gain in
    front, a peak envelope with separate attack and release, and a gain curve that is
    soft up to an envelope of 1.5 and then 0.5 / envelope. Nothing allocates.
*/
class CompressorImp : public zem::refcounted
{
public:
    /** The listener is not kept. */
    CompressorImp(double sampleRate, EngineListener* listener);

    /** Attack (1 is instant) and release coefficients of the envelope, per frame. */
    void setCoefficients(double attack, double release);
    /** Compresses n frames; the drive target is 7 × sendLevel² + 1. */
    void Traitement(const double* inL, const double* inR, double* outL, double* outR, int n, double sendLevel);

    /** Seconds per frame (0 for a rate that is not positive). */
    double getSamplePeriod() const { return m_samplePeriod; }
    double getAttackCoefficient() const { return m_attack; }
    double getReleaseCoefficient() const { return m_release; }
    double getDriveGain() const { return m_driveGain; }
    double getEnvelope() const { return m_envelope; }

private:
    double m_samplePeriod;
    double m_attack = 0.0;
    double m_release = 0.001;
    double m_driveGain = 1.0;
    double m_envelope = 0.5;
};
