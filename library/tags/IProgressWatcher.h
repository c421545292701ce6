#pragma once
// What an analysis tells about its progress.

/**
    Told by TagReader's analysis as it reads a file; both amounts are bytes of decoded
    PCM. Called on the analysing thread.
*/
class IProgressWatcher
{
public:
    virtual ~IProgressWatcher() = default;
    /** The analysis begins; total bytes of PCM are to be read. */
    virtual void watcherStart(float total) = 0;
    /** `done` bytes of PCM have been read so far. */
    virtual void watcherProgress(float done) = 0;
    /** The analysis ran to the end. */
    virtual void watcherFinish() = 0;
};
