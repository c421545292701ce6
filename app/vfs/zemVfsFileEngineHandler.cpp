#include "app/vfs/zemVfsFileEngineHandler.h"

#include "app/vfs/zemVfsFileEngine.h"

/** What the handler holds: its counted reference to the mount. */
class zemVfsFileEngineHandlerPrivate
{
public:
    explicit zemVfsFileEngineHandlerPrivate(zem::refptr<zemVfs> mount)
        : vfs(std::move(mount))
    {
    }
    virtual ~zemVfsFileEngineHandlerPrivate() = default;

    zem::refptr<zemVfs> vfs;
};

zemVfsFileEngineHandler::zemVfsFileEngineHandler(zem::refptr<zemVfs> vfs)
    : d(std::make_unique<zemVfsFileEngineHandlerPrivate>(std::move(vfs)))
{
}

zemVfsFileEngineHandler::~zemVfsFileEngineHandler() = default;

QAbstractFileEngine* zemVfsFileEngineHandler::create(const QString& fileName) const
{
    // Asked for every name Qt opens or inspects: the prefix alone decides.
    if (fileName.startsWith(QLatin1String("vfs:")) || fileName.startsWith(QLatin1String("/vfs:")))
        return new zemVfsFileEngine(d->vfs, fileName);
    return nullptr;
}
