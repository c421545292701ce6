#pragma once
#include "app/vfs/zemVfs.h"

#include <QtCore/private/qabstractfileengine_p.h>

#include <memory>

class zemVfsFileEngineHandlerPrivate;

/**
    Makes the mount's names readable through Qt's file classes for as long as it lives:
    every name that begins with "vfs:" or "/vfs:" (in lower case: "VFS:" is left to
    Qt's own engines) gets a zemVfsFileEngine. Registered with Qt by the constructor,
    unregistered by the destructor. Qt asks its handlers from any thread and the
    unregistration comes only at the end of the destructor, so destroy the handler when
    no other thread opens files any more (at shutdown).
*/
class zemVfsFileEngineHandler : public QAbstractFileEngineHandler
{
public:
    explicit zemVfsFileEngineHandler(zem::refptr<zemVfs> vfs);
    ~zemVfsFileEngineHandler() override;
    zemVfsFileEngineHandler(const zemVfsFileEngineHandler&) = delete;
    zemVfsFileEngineHandler& operator=(const zemVfsFileEngineHandler&) = delete;

    QAbstractFileEngine* create(const QString& fileName) const override;

private:
    std::unique_ptr<zemVfsFileEngineHandlerPrivate> d;
};
