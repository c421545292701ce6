#pragma once
#include <QString>

#include <stdexcept>

/**
    The project's exception: a runtime error carrying a text. Thrown only where
    a reader must abandon damaged input and catches it itself.
*/
class PellorException : public std::runtime_error
{
public:
    /** An exception whose what() is the message as UTF-8. */
    explicit PellorException(const QString& message)
        : std::runtime_error(message.toUtf8().toStdString())
    {
    }
};
