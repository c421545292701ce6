#include "foundation/files/AtomicSave.h"

#include "foundation/base/FoundationLog.h"

#include <QDebug>

bool openSaveFile(QSaveFile& file, const char* caller)
{
    if (file.open(QIODevice::WriteOnly))
        return true;
    qCWarning(lcFoundation) << caller << "cannot write" << file.fileName() << file.errorString();
    return false;
}

bool commitSaveFile(QSaveFile& file, bool written, const char* caller)
{
    // The bytes still buffered reach the temporary file here, where a failure is seen:
    // commit() would flush them itself but rename the file over the old one even when
    // that last write failed (a full disk).
    if (!written || !file.flush()) {
        qCWarning(lcFoundation) << caller << "writing failed, the old file stays:" << file.fileName()
                                << file.errorString();
        file.cancelWriting(); // the temporary file goes with the QSaveFile
        return false;
    }
    if (!file.commit()) {
        qCWarning(lcFoundation) << caller << "writing failed, the old file stays:" << file.fileName()
                                << file.errorString();
        return false;
    }
    return true;
}
