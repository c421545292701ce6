#pragma once
// A provider over nothing, for tests that need a provider object but not its data:
// subclasses answer only what their test looks at.
#include "library/providers/IDataProvider.h"

namespace librarytest {

class EmptyDataProvider : public IDataProvider
{
public:
    QString type() override { return QLatin1String(FS_DATA_PROVIDER_TYPE); }
    IDataProvider* clone() override { return nullptr; }
    DataProviderStateWatch* stateWatch() override { return nullptr; }
    bool folders(QVector<FolderPtr>&) override { return false; }
    FolderPtr pwd() override { return FolderPtr(); }
    FolderPtr folder(const QString&) override { return FolderPtr(); }
    bool cd(FolderPtr) override { return false; }
    FolderPtr rootFolder() override { return FolderPtr(); }
    using IDataProvider::songs;
    bool songs(QVector<SongPtr>&) override { return false; }
};

} // namespace librarytest
