#pragma once
#include <QString>

#include <stdexcept>

namespace juce {
class String;
}

/**
    The project's exception: a runtime error carrying a text. Thrown only where
    a reader must abandon damaged input and catches it itself.
*/
class PellorException : public std::runtime_error
{
public:
    /** An exception whose what() is the message as UTF-8. */
    explicit PellorException(const juce::String& message);

    /** An exception whose what() is the message as UTF-8. */
    explicit PellorException(const QString& message)
        : std::runtime_error(message.toUtf8().toStdString())
    {
    }

    /** An exception whose what() is the given UTF-8 text; a literal would otherwise fit both string types. */
    explicit PellorException(const char* message)
        : std::runtime_error(message ? message : "")
    {
    }
};
