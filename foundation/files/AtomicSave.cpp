#include "foundation/files/AtomicSave.h"

#include <QDebug>

bool openSaveFile(QSaveFile& file, const char* caller)
{
    if (file.open(QIODevice::WriteOnly))
        return true;
    qWarning() << caller << "cannot write" << file.fileName() << file.errorString();
    return false;
}

bool commitSaveFile(QSaveFile& file, bool written, const char* caller)
{
    if (!written) {
        qWarning() << caller << "writing failed, the old file stays:" << file.fileName() << file.errorString();
        file.cancelWriting(); // the temporary file goes with the QSaveFile
        return false;
    }
    if (!file.commit()) {
        qWarning() << caller << "writing failed, the old file stays:" << file.fileName() << file.errorString();
        return false;
    }
    return true;
}
