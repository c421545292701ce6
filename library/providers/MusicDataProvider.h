#pragma once
#include "library/providers/FSDataProvider.h"

class MusicStateWatch;

/**
    The "/Music/" root: the music folder chosen in the preferences (the
    system's music folder until one is chosen) and everything below it, read
    from disk.
*/
class MusicDataProvider : public FSDataProvider
{
    Q_OBJECT

public:
    MusicDataProvider(const QStringList& nameFilters, QSharedPointer<MusicStateWatch> watch,
                      DatabaseController& database, QObject* parent = nullptr);
    ~MusicDataProvider() override;

    QString type() override;
    DataProviderStateWatch* stateWatch() override;
    /** The bare root "/Music/" enters the music folder; a folder without path is refused. */
    bool cd(FolderPtr folder) override;
    /** The music folder, "/Music/" followed by its absolute path, made once. */
    FolderPtr rootFolder() override;

    MusicStateWatch* musicStateWatch() const { return m_musicWatch.data(); }

protected:
    FSDataProvider* _create() const override;

private:
    QSharedPointer<MusicStateWatch> m_musicWatch;
};
