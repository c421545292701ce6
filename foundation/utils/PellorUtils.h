#pragma once
// Project-wide helpers: thread names, the application's folders, string
// bridges to JUCE, the autorelease scope and the
// architecture test of executables.
#include <QString>

#include <string>

#include <juce_core/juce_core.h>

namespace Pellor {
namespace Utils {

/** The same text as a JUCE string, character for character (a JUCE string ends at the first NUL). */
juce::String toJuceString(const QString& text);
/** The same text as a Qt string, character for character. */
QString fromJuceString(const juce::String& text);
/**
    Bytes from outside (a path, a tag, a file's contents) as a JUCE string.
    They need not be valid UTF-8: a bad, cut or overlong sequence becomes
    U+FFFD, as QString::fromUtf8 reads it, where JUCE's own String::fromUTF8
    trusts its input and can run away on such bytes. A negative size reads up
    to the first NUL; the text ends at the first NUL in any case.
*/
juce::String juceStringFromUtf8(const char* bytes, int size = -1);
/** As juceStringFromUtf8(bytes.data(), bytes.size()). */
juce::String juceStringFromUtf8(const std::string& bytes);

/**
    Names the calling thread; names longer than the system's 15 bytes are cut. The
    process's main thread keeps its name: on this system it is the process's name, the
    one `ps`, `top` and `pkill` see and every new thread starts with.
*/
void setCurrentThreadName(const char* name);

/** As zemUtils::path::cdAndCreate, logging base, sub and whether base exists first. */
QString cdAndCreate(QString base, QString sub);
/** The per-user folder <user data>/Brixel/<sub>, created when missing. */
QString userAppFolder(const QString& sub);
/** The folder shared by all users, <user data>/Brixel/Shared/<sub>, created when missing. */
QString globalAppFolder(const QString& sub);

} // namespace Utils

/** A scope for temporary objects of the platform's object runtime; there is none here, so it does nothing. */
class AutoReleasePool
{
public:
    AutoReleasePool() = default;
    ~AutoReleasePool() = default;
    AutoReleasePool(const AutoReleasePool&) = delete;
    AutoReleasePool& operator=(const AutoReleasePool&) = delete;
};

/** Which Intel architectures the executable at path is built for: 0 none, 1 32-bit, 2 64-bit, 3 both. */
int getBinaryArch(const QString& path);

} // namespace Pellor
