#pragma once
#include <QString>

namespace Pellor {

/**
    Reports a misuse the program must not survive on Qt's fatal channel.

    In a normal run this ends the process. Tests may switch the abort off
    (setFatalErrorsAbort(false)); the text is then logged as a critical message
    and the caller goes on with its safe, neutral result.
*/
void fatalError(const QString& message);

/** Chooses whether fatalError() ends the process; returns the previous choice. */
bool setFatalErrorsAbort(bool abort);

} // namespace Pellor
