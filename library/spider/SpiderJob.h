#pragma once
#include "library/items/Folder.h"
#include "library/items/Song.h"

#include <QMetaType>
#include <QSharedPointer>
#include <QString>
#include <QVariant>
#include <QVector>

class IDataProvider;

/**
    One unit of work for a library spider: what to do, how urgent it is, and
    what to do it on. A plain value, copied into and out of the spider's queue.
*/
struct SpiderJob
{
    /** The kinds of work; 0 only for the empty job a drained queue hands out. */
    enum TaskType : int
    {
        TaskNone = 0,
        TaskReadMetaInfo = 1,
        /** Read as TaskReadMetaInfo; the folder-adding progress ends when the queue runs dry after it. */
        TaskReadMetaInfoInternal = 2,
        TaskCreateTqd = 3,
        TaskAddFolders = 4
    };

    /** Queue order; a running job also sets the spider thread's priority from it. */
    enum Priority : int
    {
        PriorityLowest = 50,
        PriorityLow = 100,
        PriorityNormal = 1000,
        PriorityHigh = 5000
    };

    SpiderJob() = default;
    SpiderJob(int type, int priority, const QVariant& payload)
        : taskType(type)
        , priority(priority)
        , payload(payload)
    {
    }

    /** Ordered before other when more urgent: by priority alone. */
    bool operator<(const SpiderJob& other) const { return priority > other.priority; }

    int taskType = TaskNone;
    int priority = PriorityLow;
    QVariant payload;
};

/** The payload of a tag-reading job. */
struct ReadMetainfoTask
{
    QVector<SongPtr> songs;
    /** A clone of the caller's provider, owned by the job; null when none was named. */
    QSharedPointer<IDataProvider> provider;
    /** Report every song, changed or not. */
    bool forceUpdateModel = false;
};

/** The payload of an analysis job. */
struct SongData
{
    SongPtr song;
    /** Analyse even when the song does not need it. */
    bool force = false;
};

/** The payload of a folder-adding job. */
struct AddFolders
{
    /** The directory on disk. */
    QString dirPath;
    /** The database folder whose root receives the directory. */
    FolderPtr root;
    QSharedPointer<IDataProvider> provider;
    bool recursive = true;
};

Q_DECLARE_METATYPE(ReadMetainfoTask)
Q_DECLARE_METATYPE(SongData)
Q_DECLARE_METATYPE(AddFolders)

/** Registers the three payloads with Qt's meta-type system; safe to call again, from any thread. */
void registerSpiderJobTypes();
