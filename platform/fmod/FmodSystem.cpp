/*
 * Systems are created, configured and released here, and they open the sounds. The call order is
 * enforced through two members: init fails until setOutput has accepted OutputNoSoundNrt, and
 * createStream fails until init has succeeded.
 */
#include "platform/fmod/FmodSystem.h"
#include "platform/fmod/FmodSound.h"

extern "C" {
#include <libavutil/log.h>
}

#include <new>

namespace zem {
namespace fmod {

Result createSystem(FmodSystem** system)
{
    if (!system)
        return ErrInvalidParam;
    *system = new (std::nothrow) FmodSystem;
    return *system ? Ok : ErrMemory;
}

// FFmpeg's log level is process-wide. The log bit wins over the error bit: 3 gives warnings, 2
// only fatal messages.
void setDebugLevel(unsigned int level)
{
    // FFmpeg reports every damaged frame at error level; "errors only" keeps fatal ones.
    if (level == DebugLevelNone)
        av_log_set_level(AV_LOG_QUIET);
    else if (level & DebugLevelLog)
        av_log_set_level(AV_LOG_WARNING);
    else
        av_log_set_level(AV_LOG_FATAL);
}

Result FmodSystem::setOutput(OutputType output)
{
    if (output != OutputNoSoundNrt)
        return ErrUnsupported;
    m_output = output;
    return Ok;
}

Result FmodSystem::init(int maxChannels, unsigned int /*flags*/, void* /*driverData*/)
{
    if (maxChannels < 0)
        return ErrInvalidParam;
    if (m_output != OutputNoSoundNrt)
        return ErrInitialization;
    m_initialised = true;
    return Ok;
}

Result FmodSystem::createStream(const char* path, unsigned int mode, void* /*extraInfo*/, FmodSound** sound)
{
    if (!sound)
        return ErrInvalidParam;
    *sound = nullptr;
    if (!path || !*path)
        return ErrInvalidParam;
    if (!m_initialised)
        return ErrInitialization;
    // Only this bit is tested: 0xE080 contains 0x80 and passes.
    if (!(mode & ModeCreateStream))
        return ErrUnsupported;
    FmodSound* created = new (std::nothrow) FmodSound;
    if (!created)
        return ErrMemory;
    const Result result = created->open(path);
    if (result != Ok) {
        // release deletes the sound; *sound is still null, so the caller has nothing to release.
        created->release();
        return result;
    }
    *sound = created;
    return Ok;
}

Result FmodSystem::close()
{
    // m_output is kept, so init can succeed again without another setOutput.
    m_initialised = false;
    return Ok;
}

Result FmodSystem::release()
{
    close();
    // No member may be touched after this.
    delete this;
    return Ok;
}

} // namespace fmod
} // namespace zem
