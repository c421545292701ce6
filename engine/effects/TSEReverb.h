#pragma once
// The reverb effect's DSP block: the reverberation model fed in chunks of 64 samples.
#include "engine/effects/FreeverbModel.h"
#include "foundation/base/refcounted.h"

class EngineListener;

/**
    Converts double-precision blocks to the single-precision model in chunks of at most
    64 samples. The knob sets the room size (decay), Freeze holds the tail; the
    rack-wide room-size setting is the model's damping, the width its stereo width.
    Knob and settings outside 0 to 1 are held to that range, as beyond it the combs
    would feed back above 1 and run away.
*/
class TSEReverb : public zem::refcounted
{
public:
    static constexpr int ChunkLength = 64;

    /** The model for the rate, damping 0.5 × 0.4 and width 0.5. The listener is not kept. */
    TSEReverb(double sampleRate, EngineListener* listener);
    ~TSEReverb() override;

    /** Freeze on or off, then the room size from the knob. */
    void setParametre(double knob, bool freeze);
    /** The rack-wide room-size setting: the model's damping. */
    void setRoomSize(float value, bool applyNow);
    /** The rack-wide width setting. */
    void setWidth(float value, bool applyNow);
    /** Processes a stereo block; outputs are all reverberation. */
    void Traitement(const double* inL, const double* inR, double* outL, double* outR, int n);

    const PELLORFREEVERB::revmodel& model() const { return m_model; }

private:
    PELLORFREEVERB::revmodel m_model;
    float m_inputLeft[ChunkLength];
    float m_inputRight[ChunkLength];
    float m_outputLeft[ChunkLength];
    float m_outputRight[ChunkLength];
};
