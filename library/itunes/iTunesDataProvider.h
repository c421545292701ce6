#pragma once
#include "library/providers/IDataProvider.h"

#include <QSharedPointer>

class DatabaseController;
class iTunesStateWatch;

/**
    The "/iTunes/" root: one folder per playlist of the iTunes library, and
    each playlist's songs with the library's metadata, all asked of the
    watch's current reader at the time of the call. Songs pass through the
    database so that what the library already knows of them is kept.
*/
class iTunesDataProvider : public IDataProvider
{
    Q_OBJECT

public:
    /** The root string, "/iTunes/". */
    static const QString _type;

    iTunesDataProvider(QSharedPointer<iTunesStateWatch> watch, DatabaseController& database, QObject* parent = nullptr);
    ~iTunesDataProvider() override;

    QString type() override;
    /** A provider without parent over the same watch and database, at this one's current folder. */
    IDataProvider* clone() override;
    /** The watch, still owned by the shared pointers. */
    DataProviderStateWatch* stateWatch() override;
    /**
        At the root, one folder per playlist; in a playlist, none (true). A
        damaged library shows one folder "iTunes library corrupt". False
        before the first read or without a current folder.
    */
    bool folders(QVector<FolderPtr>& out) override;
    FolderPtr pwd() override;
    /** The root folder for "/iTunes/", a playlist's folder for "/iTunes/<name>", else null. */
    FolderPtr folder(const QString& path) override;
    /** Makes folder current; always true. */
    bool cd(FolderPtr folder) override;
    /** Made on the first call and kept; whether it has children is what the reader knew then. */
    FolderPtr rootFolder() override;
    /** The whole current playlist. */
    bool songs(QVector<SongPtr>& out) override;
    /** The current playlist for a null start; nothing (true) for any other start. */
    bool songs(QVector<SongPtr>& out, SongPtr start, int count) override;

private:
    QSharedPointer<iTunesStateWatch> m_watch;
    DatabaseController& m_database;
    FolderPtr m_root;
    FolderPtr m_current;
};
