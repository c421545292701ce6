#pragma once
// The file list as the browser builds it, over the real "/Engine/Browser" properties, watched
// by Qt's model tester for the whole test; and a provider whose pages a test can hold back.
#include "browser/filelist/PellorAudioDataTableModel.h"
#include "browser/filelist/PellorBrowserColumns.h"
#include "foundation/translators/StringTranslator.h"
#include "library/LibraryMetaTypes.h"
#include "library/providers/IDataProvider.h"
#include "tests/common/ProcessEventsUntil.h"
#include "tests/library/support/SpiderRig.h"

#include <QAbstractItemModelTester>
#include <QSharedPointer>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace filelisttest {

/**
    What a CountingProvider and its clones share: the songs, the count it reports
    and a gate. Page requests beyond the released number wait at the gate (on the
    pool thread) until the test releases them, so a fetch can be held mid-way.
*/
struct ProviderData
{
    QString root = QLatin1String(FS_DATA_PROVIDER_TYPE);
    FolderPtr folder;
    SongsVector songs;
    /** What songsCount() says; -1 for a provider that cannot count. */
    int count = -1;

    std::mutex mutex;
    std::condition_variable changed;
    /** Page requests allowed through the gate; a huge number lets every page through. */
    int released = 1 << 30;
    QVector<int> requested;

    /** Lets n more page requests through. */
    void release(int n)
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Saturates: the rig's end releases "everything" also on gates that were never held.
        released = int(std::min<long long>(static_cast<long long>(released) + n, 1 << 30));
        changed.notify_all();
    }
    /** Holds every page request from now on, after the first n. */
    void holdAfter(int n)
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = n;
    }
    /** The counts asked for so far, in order. */
    QVector<int> requests()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return requested;
    }
    /** True once a request waits at the gate (or went through it) beyond the first n. */
    bool asked(int n)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return requested.size() > n;
    }
};

/** A paging provider over a fixed list of songs, whose clones share its data and gate. */
class CountingProvider : public IDataProvider
{
public:
    explicit CountingProvider(QSharedPointer<ProviderData> data)
        : m_data(std::move(data))
    {
    }
    QString type() override { return m_data->root; }
    IDataProvider* clone() override { return new CountingProvider(m_data); }
    DataProviderStateWatch* stateWatch() override { return nullptr; }
    bool folders(QVector<FolderPtr>&) override { return true; }
    FolderPtr pwd() override { return m_data->folder; }
    FolderPtr folder(const QString&) override { return m_data->folder; }
    bool cd(FolderPtr) override { return true; }
    FolderPtr rootFolder() override { return m_data->folder; }
    bool songs(QVector<SongPtr>& out) override
    {
        out += m_data->songs;
        return true;
    }
    bool songs(QVector<SongPtr>& out, SongPtr start, int count) override
    {
        {
            std::unique_lock<std::mutex> lock(m_data->mutex);
            m_data->requested.append(count);
            const int mine = m_data->requested.size();
            m_data->changed.wait(lock, [&] { return mine <= m_data->released; });
        }
        int from = 0;
        if (start) {
            from = -1;
            // By path, as the real providers do: the worker hands over a copy of the last song.
            for (int n = 0; n < m_data->songs.size(); ++n)
                if (m_data->songs[n]->fullPath() == start->fullPath())
                    from = n + 1;
            if (from < 0)
                return false;
        }
        out += m_data->songs.mid(from, count);
        return true;
    }
    int songsCount() override { return m_data->count; }

private:
    QSharedPointer<ProviderData> m_data;
};

/** Songs "<root><folder>/<prefix><n>.mp3" titled "<prefix> <n>", n from 1 to count, artist "Artist <n>". */
inline QSharedPointer<ProviderData> makeProviderData(int count, const QString& prefix, int reportedCount = -1,
                                                     const QString& root = QLatin1String(FS_DATA_PROVIDER_TYPE))
{
    QSharedPointer<ProviderData> data(new ProviderData);
    data->root = root;
    data->folder = FolderPtr(new Folder(data->root + QStringLiteral("/music/") + prefix));
    for (int n = 1; n <= count; ++n) {
        SongPtr song(new Song(data->root, QStringLiteral("/music/%1/%1%2.mp3").arg(prefix).arg(n)));
        song->setTitle(QStringLiteral("%1 %2").arg(prefix).arg(n));
        song->setArtist(QStringLiteral("Artist %1").arg(n));
        data->songs.append(song);
    }
    data->count = reportedCount;
    return data;
}

/** The sixteen column titles. */
inline QStringList columnTitles()
{
    QStringList titles;
    for (const PellorBrowserColumn& column : kPellorBrowserColumns)
        titles.append(QLatin1String(column.title));
    return titles;
}

/** The file list over the real "/Engine/Browser" node, its header set, watched by Qt's model tester. */
class FileListRig
{
public:
    FileListRig()
    {
        registerLibraryMetaTypes();
        // songsArrived names its parameter type by the alias, which a signal spy must know.
        qRegisterMetaType<SongsVector>("SongsVector");
        model = std::make_unique<PellorAudioDataTableModel>(QStringList {QStringLiteral("*.mp3")}, node.map);
        model->setHeader(columnTitles());
        tester = std::make_unique<QAbstractItemModelTester>(model.get(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    ~FileListRig()
    {
        for (const QSharedPointer<ProviderData>& data : qAsConst(gates))
            data->release(1 << 30);
        // Jobs still under way count in the busy counter: let them end before the model goes.
        EXPECT_TRUE(settled());
    }

    /** True once no job of the file list exists any more (busy counter back at 0). */
    bool settled()
    {
        return testsupport::processEventsUntil([this] { return node.busy() == 0; });
    }

    /** Hands the model a provider over data (the gate is opened when the rig ends). */
    CountingProvider* show(const QSharedPointer<ProviderData>& data)
    {
        gates.append(data);
        auto* provider = new CountingProvider(data);
        model->setDataProvider(provider);
        return provider;
    }

    void setText(const char* name, const QString& text)
    {
        dynamic_cast<StringTranslator*>(node.property(name)->translator())->setString(text);
    }

    /** Column of each shown row, in order (the display texts). */
    QStringList shownColumn(int column = MediaItem::TitleColumn) const
    {
        QStringList texts;
        for (const HashedMediaList::Item& row : model->shownList().items())
            texts.append(row->data(column).toString());
        return texts;
    }
    QStringList fullColumn(int column = MediaItem::TitleColumn) const
    {
        QStringList texts;
        for (const HashedMediaList::Item& row : model->fullList().items())
            texts.append(row->data(column).toString());
        return texts;
    }

    spidertest::BrowserNode node;
    std::unique_ptr<PellorAudioDataTableModel> model;
    std::unique_ptr<QAbstractItemModelTester> tester;
    QVector<QSharedPointer<ProviderData>> gates;
};

} // namespace filelisttest
