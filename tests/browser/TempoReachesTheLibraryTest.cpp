// A deck's tempo for a track (the loader's, or one the DJ typed) shown in the folder view
// is stored for the file in the library at once, so the DataBase view shows it too; a tempo
// typed on a loaded deck reaches the file list and the library while the track stays loaded.
#include "controls/app/BrowserControl.h"
#include "foundation/translators/IntegerTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "library/providers/DBDataProvider.h"
#include "library/providers/FSDataProvider.h"
#include "library/watch/FSStateWatch.h"
#include "tests/browser/support/FileListRig.h"
#include "tests/common/ProcessEventsUntil.h"
#include "tests/controls/support/SpeedControlHarness.h"
#include "tests/library/support/LibraryDatabaseRig.h"

#include <QDir>
#include <QFile>
#include <QRegExp>

#include <gtest/gtest.h>

#include <string>

namespace TempoReachesTheLibraryTest_cpp {

using filelisttest::FileListRig;
using testsupport::processEventsUntil;

const char* const kChangedMetaDataFile = "/Engine/Master/ChangedMetaDataFile";

TEST(TempoReachesTheLibrary, ATempoShownInTheFolderViewIsStoredAndTheDataBaseViewShowsIt)
{
    librarytest::LibraryDatabaseRig db;
    const QString music = db.folder->path() + "/Music";
    ASSERT_TRUE(QDir().mkpath(music));
    const QString path = music + "/a.mp3";
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The file is in the library with the tempo read from it before.
    const FolderPtr set = db.addFolder(QStringLiteral("/Database/Set"));
    SongPtr stored(new Song(QLatin1String(FS_DATA_PROVIDER_TYPE), path));
    stored->setBpm(QStringLiteral("120.0"));
    db.store(set, {stored});

    FileListRig rig;
    rig.node.map->registerProperty(kChangedMetaDataFile, StringTranslator::createInitialState("", false), true);
    auto* message = dynamic_cast<StringTranslator*>(rig.node.map->getProperty(kChangedMetaDataFile)->translator());
    ASSERT_TRUE(message);

    // The folder view.
    auto* files = new FSDataProvider({"*.mp3"}, QSharedPointer<FSStateWatch>(new FSStateWatch()), *db.controller);
    ASSERT_TRUE(files->cd(files->folder(QLatin1String(FS_DATA_PROVIDER_TYPE) + music)));
    rig.model->setDataProvider(files);
    ASSERT_TRUE(processEventsUntil([&] { return rig.model->shownList().size() == 1; }));
    ASSERT_TRUE(rig.settled());
    EXPECT_EQ(rig.model->getCellData(0, QStringLiteral("bpm")), QVariant(QStringLiteral("120.0")));

    message->setString(QStringLiteral("128/") + path);
    ASSERT_TRUE(processEventsUntil([&] { return message->string().isEmpty(); }));
    EXPECT_EQ(rig.model->getCellData(0, QStringLiteral("bpm")), QVariant(QStringLiteral("128.0")));
    EXPECT_EQ(librarytest::sqlTexts(QStringLiteral("select bpm from Songs where path = '%1'").arg(path)),
              QStringList {QStringLiteral("128.0")});

    // The DataBase view, shown afterwards, reads the library.
    auto* database = new DBDataProvider(*db.controller);
    ASSERT_TRUE(database->cd(database->folder(set->path())));
    rig.model->setDataProvider(database);
    ASSERT_TRUE(processEventsUntil([&] {
        return rig.model->shownList().size() == 1 && rig.model->currentFolder()
            && rig.model->currentFolder()->path() == set->path();
    }));
    ASSERT_TRUE(rig.settled());
    EXPECT_EQ(rig.model->getCellData(0, QStringLiteral("bpm")), QVariant(QStringLiteral("128.0")));
}

/** A real deck over the real engine, the browser's file list on the same properties, and a real library. */
class TypedTempoRig
{
public:
    TypedTempoRig()
        : h(true, controlstest::registerSpeedControlNeighbours)
        , deck(h, 0)
    {
        music = db.folder->path() + "/Music";
        other = db.folder->path() + "/Other";
        EXPECT_TRUE(QDir().mkpath(music));
        EXPECT_TRUE(QDir().mkpath(other));
        path = music + "/a.wav";
        controlstest::writeDrumTrack(juce::File(juce::String::fromUTF8(path.toUtf8().constData())), 120.0, 6.0);
        controlstest::writeDrumTrack(juce::File(juce::String::fromUTF8((other + "/b.wav").toUtf8().constData())), 90.0,
                                     2.0);
        set = db.addFolder(QStringLiteral("/Database/Set"));
        otherSet = db.addFolder(QStringLiteral("/Database/Other"));
        SongPtr stored(new Song(QLatin1String(FS_DATA_PROVIDER_TYPE), path));
        stored->setBpm(QStringLiteral("100.0"));
        stored->setTitle(QStringLiteral("Kept"));
        db.store(set, {stored});
        SongPtr elsewhere(new Song(QLatin1String(FS_DATA_PROVIDER_TYPE), other + "/b.wav"));
        db.store(otherSet, {elsewhere});

        browser = new BrowserControl(h.engineNode.get(), h.map.get());
        h.engineNode->addChildNode(browser.get());
        // Before the file list: observers hear of a change in the order they came, and the
        // list hands the message to this thread, which may take it (empty the property) before
        // a later observer looks at the value.
        messages = std::make_unique<spidertest::PropertyRecorder>(h.map->getProperty(kChangedMetaDataFile));
        model = std::make_unique<PellorAudioDataTableModel>(QStringList {QStringLiteral("*.wav")}, h.map);
        // As the browser wires it.
        model->setLibraryDatabase(&*db.controller);
    }
    ~TypedTempoRig()
    {
        EXPECT_TRUE(settled());
        model.reset();
    }

    bool settled()
    {
        auto* busy = dynamic_cast<IntegerTranslator*>(h.map->getProperty("/Engine/Browser/Busy")->translator());
        return busy != nullptr && processEventsUntil([busy] { return busy->value() == 0; });
    }
    StringTranslator* message()
    {
        return dynamic_cast<StringTranslator*>(h.map->getProperty(kChangedMetaDataFile)->translator());
    }
    /** Waits until the file list took the message the deck wrote (it empties the property). */
    bool consumed()
    {
        return processEventsUntil([this] {
            h.idle();
            return message()->string().isEmpty();
        });
    }
    void showFolder(const QString& folder)
    {
        auto* files = new FSDataProvider({"*.wav"}, QSharedPointer<FSStateWatch>(new FSStateWatch()), *db.controller);
        ASSERT_TRUE(files->cd(files->folder(QLatin1String(FS_DATA_PROVIDER_TYPE) + folder)));
        model->setDataProvider(files);
        ASSERT_TRUE(processEventsUntil([&] { return model->shownList().size() == 1; }));
        ASSERT_TRUE(settled());
    }
    void showDatabaseFolder(const FolderPtr& folder)
    {
        auto* database = new DBDataProvider(*db.controller);
        ASSERT_TRUE(database->cd(database->folder(folder->path())));
        model->setDataProvider(database);
        ASSERT_TRUE(processEventsUntil([&] {
            return model->shownList().size() == 1 && model->currentFolder()
                && model->currentFolder()->path() == folder->path();
        }));
        ASSERT_TRUE(settled());
    }
    std::string shownBpm() { return model->getCellData(0, QStringLiteral("bpm")).toString().toStdString(); }
    std::string storedBpm()
    {
        const QStringList texts =
            librarytest::sqlTexts(QStringLiteral("select bpm from Songs where path = '%1'").arg(path));
        return texts.size() == 1 ? texts.first().toStdString() : std::to_string(texts.size()) + " rows";
    }

    librarytest::LibraryDatabaseRig db;
    controlstest::DeckControlHarness h;
    controlstest::SpeedDeck deck;
    zem::refptr<BrowserControl> browser;
    std::unique_ptr<spidertest::PropertyRecorder> messages;
    std::unique_ptr<PellorAudioDataTableModel> model;
    QString music;
    QString other;
    QString path;
    FolderPtr set;
    FolderPtr otherSet;
};

TEST(TempoReachesTheLibrary, ATempoTypedOnALoadedDeckIsShownAndStoredWithoutUnloading)
{
    enum View
    {
        FolderOfTheTrack,
        DatabaseFolderOfTheTrack,
        AnotherFolder,
        AnotherDatabaseFolder,
    };
    struct Case
    {
        const char* name;
        View view;
        bool shown;
    };
    const Case cases[] = {
        {"the folder view of the track", FolderOfTheTrack, true},
        {"the DataBase view of the track", DatabaseFolderOfTheTrack, true},
        {"another folder", AnotherFolder, false},
        {"the DataBase view of another folder", AnotherDatabaseFolder, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TypedTempoRig rig;
        if (c.view == FolderOfTheTrack)
            rig.showFolder(rig.music);
        else if (c.view == DatabaseFolderOfTheTrack)
            rig.showDatabaseFolder(rig.set);
        else if (c.view == AnotherFolder)
            rig.showFolder(rig.other);
        else
            rig.showDatabaseFolder(rig.otherSet);
        const std::string otherRow = c.shown ? std::string() : rig.shownBpm();

        spidertest::PropertyRecorder& messages = *rig.messages;
        rig.h.loadThroughTrackName(0, juce::File(juce::String::fromUTF8(rig.path.toUtf8().constData())));
        // The loader announces the analysed tempo just after the load: the file list takes it first.
        const auto announced = [&messages] {
            const QStringList values = messages.values().filter(QRegExp(QStringLiteral(".+")));
            return values.isEmpty() ? QString() : values.first();
        };
        // Loading and analysing the track is real work: a loaded machine gets a minute for it.
        ASSERT_TRUE(processEventsUntil(
            [&] {
                rig.h.idle();
                return !announced().isEmpty() && rig.message()->string().isEmpty();
            },
            60000))
            << "announced: \"" << qPrintable(announced()) << "\", still waiting to be taken: \""
            << qPrintable(rig.message()->string()) << "\"";
        ASSERT_TRUE(announced().endsWith(QLatin1Char('/') + rig.path)) << qPrintable(announced());
        const std::string loaded = rig.storedBpm();
        ASSERT_NE(loaded, "125.0");
        if (c.shown) {
            ASSERT_EQ(rig.shownBpm(), loaded);
        }

        // +4 %: the typed tempo is the tempo as played, the track's own is 130 / 1.04.
        rig.deck.setRange(1);
        rig.deck.setSlider(0.75f);
        rig.deck.typeTempo(QStringLiteral("130"));
        ASSERT_NEAR(rig.deck.trackTempo(), 125.0, 0.01);
        ASSERT_TRUE(rig.consumed());
        // In the loader's form: the track's own tempo, then its path.
        EXPECT_TRUE(messages.values().contains(QStringLiteral("125/") + rig.path))
            << qPrintable(messages.values().join(QLatin1Char(' ')));
        if (c.shown)
            EXPECT_EQ(rig.shownBpm(), "125.0");
        else
            EXPECT_EQ(rig.shownBpm(), otherRow) << "the shown file keeps its tempo";
        EXPECT_EQ(rig.storedBpm(), "125.0");
        EXPECT_EQ(librarytest::sqlTexts(QStringLiteral("select title from Songs where path = '%1'").arg(rig.path)),
                  QStringList {QStringLiteral("Kept")})
            << "the other texts stay";
        EXPECT_NEAR(rig.deck.bpm(), 130.0f, 0.02f);
    }
}

} // namespace TempoReachesTheLibraryTest_cpp
