#pragma once
// The owner of the process's one FMOD-layer system.
#include "platform/fmod/FmodSystem.h"

/**
    Sets up the decoding system that every FModAudioFormatReader opens its stream on;
    held by Pellor::Singleton<FModImp> for the life of the engine.
*/
class FModImp
{
public:
    /** Sets the system up; on failure logs why and leaves getSystem() null. */
    FModImp();
    /** Closes and releases the system. */
    ~FModImp();
    FModImp(const FModImp&) = delete;
    FModImp& operator=(const FModImp&) = delete;

    /** The system, null when setting it up failed. */
    zem::fmod::FmodSystem* getSystem() const { return m_system; }

private:
    zem::fmod::FmodSystem* m_system = nullptr;
};
