/*
 * Creates the system, sets its output and initializes it in that order, releasing it at the first
 * step that fails, so that m_system is either ready for use or null.
 */
#include "audiofiles/decoding/FModImp.h"

#include <juce_core/juce_core.h>

using namespace zem::fmod;

FModImp::FModImp()
{
    if (createSystem(&m_system) != Ok) {
        m_system = nullptr;
        juce::Logger::writeToLog("Could not create the FMOD subsystem");
        return;
    }
    if (m_system->setOutput(OutputNoSoundNrt) != Ok) {
        m_system->release();
        m_system = nullptr;
        juce::Logger::writeToLog("Could not set FMOD output");
        return;
    }
    if (m_system->init(1, InitStreamFromUpdate, nullptr) != Ok) {
        m_system->release();
        m_system = nullptr;
        juce::Logger::writeToLog("Could not initialize FMOD");
        return;
    }
    setDebugLevel(DebugLevelError);
}

FModImp::~FModImp()
{
    // Null after a failed set-up, which has already released the system.
    if (m_system) {
        m_system->close();
        m_system->release();
    }
}
