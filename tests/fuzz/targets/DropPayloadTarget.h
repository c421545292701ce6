#pragma once
// Fuzz target: the file list's drag payload ("application/vnd.text.list") read from any
// bytes, and dropped on a writable, unsorted list of four songs.
#include "browser/filelist/PellorAudioDataTableModel.h"
#include "foundation/state/StateMap.h"
#include "library/providers/IDataStore.h"
#include "tests/library/support/EmptyDataProvider.h"

#include <QDataStream>
#include <QMimeData>
#include <QSet>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace fuzztargets {

inline void expectOfDropPayload(bool kept, const char* promise)
{
    if (kept)
        return;
    std::fprintf(stderr, "drag payload reader broke its promise: %s\n", promise);
    std::abort();
}

/**
    A writable location without a current folder (so a drop's re-read starts no job) whose
    store agrees to every move.
*/
class AgreeingStore : public librarytest::EmptyDataProvider, public IDataStore
{
public:
    QString type() override { return QLatin1String(CRATES_DATA_PROVIDER_TYPE); }
    IDataProvider* clone() override { return new AgreeingStore; }
    bool cd(FolderPtr) override { return false; }
    FolderPtr addFolder(const QString&) override { return FolderPtr(); }
    FolderPtr addFolderIncremental(const QString&) override { return FolderPtr(); }
    bool removeFolders(const QVector<FolderPtr>&, QVector<FolderPtr>&) override { return false; }
    bool renameFolder(FolderPtr, const QString&) override { return false; }
    void addSongs(QVector<SongPtr>&) override {}
    bool removeSongs(const QVector<SongPtr>&) override { return false; }
    bool reorderSong(SongPtr, SongPtr, bool) override { return true; }
    void updateSongs(QVector<SongPtr>&) override {}
};

/** The full paths of the four rows a drop may move. */
inline QStringList dropPayloadRows()
{
    return {QStringLiteral("/Crates//a.mp3"), QStringLiteral("/Crates//b.mp3"), QStringLiteral("/Crates//c.mp3"),
            QStringLiteral("/Crates//d.mp3")};
}

/** The bytes a drag of these full paths carries. */
inline QByteArray dropPayloadOf(const QStringList& paths)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_4_8);
    for (const QString& path : paths)
        out << path;
    return bytes;
}

/**
    Input: one byte choosing the drop row (-1 to 4), then the payload. Reads the payload and
    drops it on a list of four rows; returns the paths read.
*/
inline QStringList runDropPayload(const QByteArray& bytes)
{
    const int row = bytes.isEmpty() ? -1 : int(std::uint8_t(bytes[0]) % 6) - 1;
    const QByteArray payload = bytes.mid(1);
    const QStringList paths = PellorAudioDataTableModel::readTextList(payload);
    expectOfDropPayload(payload.startsWith(dropPayloadOf(paths)), "whole strings from the start, as written");

    PellorAudioDataTableModel model(QStringList {QStringLiteral("*.mp3")}, zem::refptr<StateMap>());
    model.setDataProvider(new AgreeingStore);
    HashedMediaList rows;
    for (const QString& path : dropPayloadRows())
        rows.append(HashedMediaList::Item(new MediaItem(FolderPtr(), SongPtr(new Song(path)))));
    model.setMediaList(&rows, &rows);

    QMimeData data;
    data.setData(QString::fromLatin1(PellorAudioDataTableModel::kTextListMimeType), payload);
    const bool taken = model.dropMimeData(&data, Qt::MoveAction, row, 0, QModelIndex());
    expectOfDropPayload(taken == !paths.isEmpty(), "a payload with paths reorders, an empty one is refused");
    expectOfDropPayload(model.fullList().size() == 4 && model.shownList().size() == 4, "no row gained or lost");
    QSet<QString> seen;
    for (int n = 0; n < 4; ++n) {
        expectOfDropPayload(model.fullList()[n] == model.shownList()[n], "both lists in the same order");
        seen.insert(model.fullList()[n]->mediaPath());
        expectOfDropPayload(model.shownList().keyToIndex(model.shownList()[n]->mediaPath()) == n, "index in step");
    }
    expectOfDropPayload(seen.size() == 4, "every row still there once");
    return paths;
}

} // namespace fuzztargets
