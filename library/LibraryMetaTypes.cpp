#include "library/LibraryMetaTypes.h"
#include "library/items/Folder.h"
#include "library/items/HashedMediaList.h"
#include "library/items/Song.h"

void registerLibraryMetaTypes()
{
    qRegisterMetaType<SongPtr>("SongPtr");
    qRegisterMetaType<FolderPtr>("FolderPtr");
    qRegisterMetaType<SongsVector>("QVector<SongPtr>");
    qRegisterMetaType<HashedMediaList>("HashedMediaList");
}
