/*
 * Puts a thin switch and frame counter in front of a background writer, which does the file work.
 * Commands set the writer going and open a flag; while it is open, process() hands blocks on and
 * adds up their frames, and idle() passes the total to the listener. The flag and the count are
 * atomics, so the audio thread takes no lock here.
 */
#include "engine/master/Recorder.h"

#include "engine/master/BackgroundRecorder.h"

Recorder::Recorder(EngineListener* listener)
    : m_writer(new BackgroundRecorder(false, this))
    , m_listener(listener)
{
}

Recorder::~Recorder()
{
    // The writer holds a pointer to this object and goes first, while the listener reference,
    // declared after it and so destroyed earlier by default, still exists.
    m_recording.store(false);
    m_writer.reset();
}

void Recorder::setBufferSize(int n)
{
    m_writer->setBufferSize(n);
}

void Recorder::setSampleRate(double sampleRate)
{
    m_writer->setSampleRate(sampleRate);
}

void Recorder::setOutputFile(const juce::File& file)
{
    m_writer->setOutputFile(file);
}

void Recorder::startRecording()
{
    const std::lock_guard<std::mutex> lock(m_commandLock);
    m_recordedSamples.store(0, std::memory_order_relaxed);
    m_writer->startRecording();
    // Set last, so that process() passes nothing on before the count is cleared and the writer
    // started; stopRecording() goes in the reverse order.
    m_recording.store(true, std::memory_order_relaxed);
}

void Recorder::stopRecording()
{
    const std::lock_guard<std::mutex> lock(m_commandLock);
    m_recording.store(false, std::memory_order_relaxed);
    m_writer->stopRecording();
}

void Recorder::process(const double* l, const double* r, int n)
{
    if (n <= 0 || !m_recording.load(std::memory_order_relaxed))
        return;
    m_writer->process(l, r, n);
    m_recordedSamples.fetch_add(std::uint32_t(n), std::memory_order_relaxed);
}

void Recorder::abortRecording()
{
    juce::Logger::writeToLog("Aborting recording");
    zem::refptr<EngineListener> listener(m_listener.get());
    if (listener)
        listener->abortingRecording();
}

void Recorder::idle()
{
    m_writer->idle();
    zem::refptr<EngineListener> listener(m_listener.get());
    const std::uint32_t recorded = m_recordedSamples.load(std::memory_order_relaxed);
    // Compared for inequality, not for growth: a restart that takes the count from 48000 back to 0
    // is reported too.
    if (listener && recorded != m_reportedSamples) {
        listener->recordedSamples(recorded);
        m_reportedSamples = recorded;
    }
}

int Recorder::pendingFrames() const
{
    return m_writer->pendingFrames();
}

bool Recorder::isFileOpen() const
{
    return m_writer->isFileOpen();
}
