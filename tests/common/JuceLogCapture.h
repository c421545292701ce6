#pragma once
// Collects what is written to juce::Logger while in scope, so tests can check what was
// reported. Header-only: only the tests that include it need JUCE.
#include <juce_core/juce_core.h>

#include <mutex>

/**
    Installs itself as JUCE's current logger and keeps every line written to it; the
    previous logger is put back on destruction. Nests like LogCapture: an enclosing
    capture also receives the lines. JUCE's current-logger pointer is a plain global: make the capture before
    starting the threads that log and destroy it after they are joined.
*/
class JuceLogCapture : public juce::Logger
{
public:
    JuceLogCapture()
        : m_previous(juce::Logger::getCurrentLogger())
    {
        juce::Logger::setCurrentLogger(this);
    }

    ~JuceLogCapture() override { juce::Logger::setCurrentLogger(m_previous); }

    JuceLogCapture(const JuceLogCapture&) = delete;
    JuceLogCapture& operator=(const JuceLogCapture&) = delete;

    /** Every line received so far, in order. */
    juce::StringArray messages() const
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        return m_messages;
    }

    /** Number of lines containing the given text. */
    int count(const juce::String& text) const
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        int n = 0;
        for (const juce::String& line : m_messages)
            if (line.contains(text))
                ++n;
        return n;
    }

    /** True when a line contains the given text. */
    bool contains(const juce::String& text) const { return count(text) > 0; }

    /** All lines as one text, one per line, for failure messages. */
    juce::String text() const { return messages().joinIntoString("\n"); }

    void clear()
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_messages.clear();
    }

protected:
    void logMessage(const juce::String& message) override
    {
        {
            const std::lock_guard<std::mutex> guard(m_lock);
            m_messages.add(message);
        }
        // An enclosing capture sees the line too; another kind of logger cannot be
        // called from here (its logMessage is protected), so it misses lines meanwhile.
        if (auto* outer = dynamic_cast<JuceLogCapture*>(m_previous))
            outer->logMessage(message);
    }

private:
    juce::Logger* m_previous;
    mutable std::mutex m_lock;
    juce::StringArray m_messages;
};
