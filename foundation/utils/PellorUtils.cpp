/*
 * Bridges text between Qt, JUCE and raw bytes, names threads, builds the application's folders and
 * reads the machine type from ELF headers. The string functions all pass through UTF-8, and bytes
 * of unknown origin are first decoded by Qt so that JUCE receives only well-formed text. Both
 * folder functions start from the same user data root and go down one level per cdAndCreate call.
 */
#include "foundation/utils/PellorUtils.h"

#include "platform/cocoa/BundlePaths.h"
#include "foundation/utils/zemUtils.h"
#include "foundation/base/FoundationLog.h"

#include <QDebug>
#include <QDir>
#include <QFile>

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace Pellor {
namespace Utils {

juce::String toJuceString(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return juce::String::fromUTF8(utf8.constData(), utf8.size());
}

QString fromJuceString(const juce::String& text)
{
    return QString::fromUtf8(text.toRawUTF8(), int(text.getNumBytesAsUTF8()));
}

juce::String juceStringFromUtf8(const char* bytes, int size)
{
    if (bytes == nullptr)
        return {};
    // A JUCE string ends at its first NUL whatever it was given; end the bytes there too.
    size = size < 0 ? int(std::strlen(bytes)) : int(qstrnlen(bytes, uint(size)));
    return toJuceString(QString::fromUtf8(bytes, size));
}

juce::String juceStringFromUtf8(const std::string& bytes)
{
    // Texts beyond 2 GiB are no tag, name or path.
    const int size = int(std::min<std::size_t>(bytes.size(), std::size_t(std::numeric_limits<int>::max())));
    return juceStringFromUtf8(bytes.data(), size);
}

void setCurrentThreadName(const char* name)
{
    if (!name) {
        qCWarning(lcFoundation) << Q_FUNC_INFO << "No name given";
        return;
    }
    // The system keeps 15 bytes; cut before a UTF-8 sequence, never inside one.
    constexpr size_t MaxBytes = 15;
    size_t length = std::strlen(name);
    if (length > MaxBytes) {
        length = MaxBytes;
        // name[length] is the first byte cut off. If it continues a sequence, the cut moves back
        // to that sequence's lead byte: 14 ASCII letters and a two-byte character make 16 bytes,
        // and the cut goes from 15 to 14.
        while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80)
            --length;
    }
    char shortened[MaxBytes + 1];
    std::memcpy(shortened, name, length);
    shortened[length] = '\0';
    // On Linux the main thread's id equals the process id, which is how it is told apart here.
    if (::syscall(SYS_gettid) == ::getpid()) {
        qCDebug(lcFoundation) << Q_FUNC_INFO << "The main thread keeps the process's name, not" << shortened;
        return;
    }
    const int result = pthread_setname_np(pthread_self(), shortened);
    if (result != 0)
        qCWarning(lcFoundation) << Q_FUNC_INFO << "Cannot name the thread:" << shortened << result;
}

QString cdAndCreate(QString base, QString sub)
{
    qCDebug(lcFoundation) << Q_FUNC_INFO << base << "," << sub;
    // Tested before the call below, so the log shows whether base was there beforehand.
    qCDebug(lcFoundation) << Q_FUNC_INFO << (QDir(base).exists() ? "true" : "false");
    return zemUtils::path::cdAndCreate(base, sub);
}

QString userAppFolder(const QString& sub)
{
    QString base = zem::platform::userDataRoot();
    base.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // The inner call runs first, so the parent folder is handled before sub.
    return cdAndCreate(cdAndCreate(base, QStringLiteral("Brixel")), sub);
}

QString globalAppFolder(const QString& sub)
{
    QString base = zem::platform::userDataRoot();
    base.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString shared = cdAndCreate(cdAndCreate(base, QStringLiteral("Brixel")), QStringLiteral("Shared"));
    return cdAndCreate(shared, sub);
}

} // namespace Utils

int getBinaryArch(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray header = file.read(20);
    // An ELF header: magic, class, byte order, ..., the machine at offset 18.
    if (header.size() < 20
        || !header.startsWith("\x7f"
                              "ELF"))
        return 0;
    const auto byteAt = [&header](int i) { return static_cast<unsigned char>(header.at(i)); };
    // Byte 5 gives the byte order, 2 meaning big-endian. A little-endian x86-64 file holds 0x3E,
    // 0x00 at offsets 18 and 19, which gives 62.
    const bool bigEndian = byteAt(5) == 2;
    const unsigned machine = bigEndian ? (byteAt(18) << 8) | byteAt(19) : (byteAt(19) << 8) | byteAt(18);
    constexpr unsigned Intel32 = 3;  // EM_386
    constexpr unsigned Intel64 = 62; // EM_X86_64
    if (machine == Intel32)
        return 1;
    if (machine == Intel64)
        return 2;
    return 0;
}

} // namespace Pellor
