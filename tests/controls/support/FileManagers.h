#pragma once
// The file managers a deck's load needs, made as the engine root makes them.
#include "audiofiles/decoding/FModImp.h"
#include "audiofiles/metadata/AudioFileManagerImp.h"
#include "audiofiles/sidefiles/PeakFileManagerImp.h"
#include "foundation/base/PellorSingleton.h"

namespace controlstest {

/** The file managers as the engine root makes them: before the engine, destroyed after it. */
class FileManagers
{
public:
    FileManagers()
    {
        Pellor::Singleton<FModImp>::create();
        Pellor::Singleton<PeakFileManagerImp>::create();
        Pellor::Singleton<AudioFileManagerImp>::create();
    }
    ~FileManagers()
    {
        Pellor::Singleton<AudioFileManagerImp>::destroy();
        Pellor::Singleton<PeakFileManagerImp>::destroy();
        Pellor::Singleton<FModImp>::destroy();
    }
    FileManagers(const FileManagers&) = delete;
    FileManagers& operator=(const FileManagers&) = delete;
};

} // namespace controlstest
