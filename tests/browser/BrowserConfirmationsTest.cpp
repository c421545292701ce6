// The browser's questions (through fake boxes), the analysis progress in the browser
// properties, and the hand-over of gone files to the missing-file search.
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "library/LibraryLog.h"
#include "library/providers/CrateProvider.h"
#include "tests/browser/support/ControllerRig.h"
#include "tests/browser/support/FakeMessageBoxes.h"
#include "tests/library/support/LibraryDatabaseRig.h"

#include <QDir>
#include <QFile>
#include <QtConcurrent>

namespace BrowserConfirmationsTest_cpp {

using browsertest::Access;
using browsertest::BoxDesk;
using browsertest::ControllerRig;
using browsertest::FakeBox;

// How a button is expected to look. In the cases below role 1 goes with Yes and OK, 0 with No and
// 2 with Cancel.
struct ButtonLook
{
    const char* text;
    QList<Qt::Key> keys;
    int role;
};

// Each dialog is opened directly, and the box it returns is compared with the table, down to the
// order of its buttons and keys.
TEST(BrowserConfirmations, BoxesHaveTheirTextsButtonsAndKeys)
{
    ControllerRig rig;
    rig.build();
    BoxDesk desk;
    // The maker has to be replaced before a dialog is opened, since the checks below read the fake
    // box that it hands out.
    rig.browser->setBoxMaker(desk.maker());

    struct Case
    {
        std::function<QObject*()> open;
        const char* message;
        std::vector<ButtonLook> buttons;
    };
    // Escape moves with the choices: it belongs to No where there are two buttons, but to Cancel
    // in the sub-crate question, where No still removes the crate and so answers to N alone.
    const Case cases[] = {
        {[&] { return rig.browser->confirmRemovalDialog(); },
         "You are about to delete the selected playlist(s). Do you want to continue?",
         {{"Yes", {Qt::Key_Y, Qt::Key_Enter, Qt::Key_Return}, 1}, {"No", {Qt::Key_N, Qt::Key_Escape}, 0}}},
        {[&] { return rig.browser->removeSessionPlaylistDialog(); },
         "Cannot delete active session playlist",
         {{"OK", {Qt::Key_Y, Qt::Key_Enter, Qt::Key_Return}, 1}}},
        {[&] { return rig.browser->removeCrateDialog(); },
         "Would like to move the songs in the sub-crate into the parent crate? ",
         {{"Yes", {Qt::Key_Y, Qt::Key_Enter, Qt::Key_Return}, 1},
          {"No", {Qt::Key_N}, 0},
          {"Cancel", {Qt::Key_Escape}, 2}}},
    };
    for (const Case& c : cases) {
        // The cast gives null for anything but a fake box, which also catches a dialog that did
        // not go through the replaced maker.
        auto* box = qobject_cast<FakeBox*>(c.open());
        ASSERT_TRUE(box) << c.message;
        EXPECT_EQ(box->type, QStringLiteral("Default"));
        EXPECT_EQ(box->title, QStringLiteral("Warning"));
        EXPECT_EQ(box->message, QString::fromLatin1(c.message));
        // An ASSERT, because the loop below indexes the box's buttons by the expected ones.
        ASSERT_EQ(box->buttons.size(), int(c.buttons.size())) << c.message;
        for (size_t i = 0; i < c.buttons.size(); ++i) {
            const MessageBoxButton& button = box->buttons[int(i)];
            EXPECT_EQ(button.text, QString::fromLatin1(c.buttons[i].text)) << c.message;
            EXPECT_EQ(button.role, c.buttons[i].role) << c.buttons[i].text;
            // The keys a user presses, not just their names.
            QList<QKeySequence> keys;
            for (Qt::Key key : c.buttons[i].keys)
                keys << QKeySequence(key);
            EXPECT_EQ(button.keys, keys) << c.buttons[i].text;
        }
    }

    // The slot has to lead to the same box as the dialog method above, so the newest box on the
    // desk is checked.
    rig.browser->onSessionPlaylistRemove();
    EXPECT_EQ(desk.boxes.back()->message, QStringLiteral("Cannot delete active session playlist"));
}

/** A crate A with a sub-crate A1 that holds a song, removed on a worker as the browser's removal does. */
class SubCrateRemoval
{
public:
    explicit SubCrateRemoval(ControllerRig& rig)
        : m_rig(rig)
    {
        rig.makeFolder(QStringLiteral("/Crates/A"));
        subCrate = rig.makeFolder(QStringLiteral("/Crates/A/A1"));
        crates = rig.browser->selectDataProvider(QStringLiteral("/Crates/"));
        // addSong stores into the folder the provider stands in, so without this the song would
        // not go into A1, and the crate would be removed empty.
        crates->cd(subCrate);
        const QString file = rig.disk.file(QStringLiteral("Music/a.wav"));
        // EXPECT and not ASSERT, because a fatal assertion returns from its function, which a
        // constructor does not allow.
        EXPECT_TRUE(dynamic_cast<IDataStore*>(crates)->addSong(file));
    }

    // Runs the removal on another thread, because it waits for an answer that the test gives on
    // this one. The future holds what removeFolders returned, false when it was cancelled.
    QFuture<bool> start()
    {
        // The worker gets a provider of its own. The lambda holds the shared pointer by value, so
        // the clone lives until the removal is done, even if this object goes first.
        QSharedPointer<CrateProvider> clone(static_cast<CrateProvider*>(crates->clone()));
        // A local copy, so that the lambda captures the folder and not this object.
        const FolderPtr folder = subCrate;
        return QtConcurrent::run([clone, folder]() -> bool {
            QVector<FolderPtr> removed;
            return clone->removeFolders({folder}, removed);
        });
    }

    // Asks through the rig and not through the worker's clone, so it shows what the browser finds
    // after the removal.
    bool subCrateExists() { return m_rig.subFolders(QStringLiteral("/Crates/A")).contains("/Crates/A/A1"); }

    FolderPtr subCrate;
    IDataProvider* crates = nullptr;

private:
    ControllerRig& m_rig;
};

// The worker asks its question and waits while this thread shows the box and presses a key. The
// result and the state of the crate must then agree.
TEST(BrowserConfirmations, TheSubCrateAnswerReachesTheWaitingRemoval)
{
    struct Case
    {
        const char* what;
        Qt::Key key; // Qt::Key_unknown: no box can be shown
        bool removed;
    };
    const Case cases[] = {
        {"Escape cancels", Qt::Key_Escape, false},
        {"N removes without moving the songs", Qt::Key_N, true},
        {"Enter removes", Qt::Key_Enter, true},
        {"no box cancels at once", Qt::Key_unknown, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ControllerRig rig;
        rig.build();
        BoxDesk desk;
        // Makes the desk refuse a box. The removal must then count as cancelled and finish, and
        // not wait for an answer that cannot come.
        desk.refuse = c.key == Qt::Key_unknown;
        rig.browser->setBoxMaker(desk.maker());
        SubCrateRemoval removal(rig);

        QFuture<bool> done = removal.start();
        if (c.key != Qt::Key_unknown) {
            ASSERT_TRUE(testsupport::processEventsUntil([&] { return !desk.boxes.empty(); }));
            EXPECT_EQ(desk.boxes.front()->message,
                      QStringLiteral("Would like to move the songs in the sub-crate into the parent crate? "));
            // An ASSERT, because without a button that takes the key the removal would get no
            // answer.
            ASSERT_TRUE(desk.boxes.front()->press(QKeySequence(c.key)));
        }
        // Events must go on being handled during this wait, since the worker's question needs this
        // thread to become a box. A blocking wait on the future could leave both waiting for each
        // other.
        ASSERT_TRUE(testsupport::processEventsUntil([&] { return done.isFinished(); }));
        EXPECT_EQ(done.result(), c.removed);
        EXPECT_EQ(removal.subCrateExists(), !c.removed);
    }
}

class Progress
{
public:
    // Finds the two progress properties by path and casts their translators to the types the tests
    // read. A property of another type gives null, which the checks in the body report.
    explicit Progress(ControllerRig& rig)
        : value(dynamic_cast<NormalizedFloatTranslator*>(
            rig.map->getProperty("/Engine/Browser/BrowserAnalyzeProgress")->translator()))
        , info(dynamic_cast<StringTranslator*>(
              rig.map->getProperty("/Engine/Browser/BrowserAnalyzeProgressInfo")->translator()))
    {
        EXPECT_TRUE(value);
        EXPECT_TRUE(info);
    }

    NormalizedFloatTranslator* value;
    StringTranslator* info;
};

TEST(BrowserConfirmations, ProgressCountsTheQueueAndTheCurrentSong)
{
    ControllerRig rig;
    rig.build();
    Progress progress(rig);
    QAction* stop = rig.browser->action("Stop analyzing");
    ASSERT_TRUE(stop);

    // The counts and the percentage go in, the value and the text must come out. The value is
    // (done + percent / 100) / queued: with 4 queued, 1 done and 50 percent that is 1.5 / 4 =
    // 0.375, shown as 38%. The song number is done + 1, here 2/4.
    struct Case
    {
        int queued;
        int done;
        float percent;
        float value;
        const char* text;
    };
    const Case cases[] = {
        {4, 1, 50.0f, 0.375f, "Analyzing House/b.mp3 (2/4 - 38%)"},
        {3, 2, 100.0f, 1.0f, "Analyzing House/b.mp3 (3/3 - 100%)"},
        {3, 0, 0.0f, 0.0f, "Analyzing House/b.mp3 (1/3 - 0%)"},
    };
    for (const Case& c : cases) {
        // The counts are set directly, so no song is really analysed. The text takes just the last
        // two parts of the song's path.
        Access::setCounts(*rig.browser, c.queued, c.done);
        rig.browser->songAnalyzeStarted(SongPtr(new Song(QStringLiteral("/Music/House/b.mp3"))));
        EXPECT_TRUE(stop->isEnabled());
        rig.browser->tqdProgress(c.percent);
        EXPECT_FLOAT_EQ(progress.value->value(), c.value) << c.text;
        EXPECT_EQ(progress.info->string(), QString::fromLatin1(c.text));
    }

    // The end of a run has to clear the counts as well as the display, or the next run would go on
    // counting from the old ones.
    rig.browser->songsAnalyzeFinished();
    EXPECT_FLOAT_EQ(progress.value->value(), 0.0f);
    EXPECT_EQ(progress.info->string(), QString());
    EXPECT_FALSE(stop->isEnabled());
    EXPECT_EQ(Access::queuedCount(*rig.browser), 0);
    EXPECT_EQ(Access::doneCount(*rig.browser), 0);

    // Nothing queued: a late report shows nothing.
    rig.browser->tqdProgress(70.0f);
    // With nothing queued, (done + percent / 100) / queued would divide by zero, so the report
    // must leave the value at 0.
    EXPECT_FLOAT_EQ(progress.value->value(), 0.0f);
    EXPECT_EQ(progress.info->string(), QString());
}

// Two things decide whether a song goes to the missing-file search: its file must be gone, and the
// folder shown must be a playlist. The second and third case each leave out one of them.
TEST(BrowserConfirmations, OnlyGoneFilesOfAShownPlaylistReachTheSearch)
{
    struct Case
    {
        const char* folder;
        bool deleteFile; // else the file stays but no reader takes it
        int asked;
    };
    const Case cases[] = {
        {"/PlayLists/P", true, 1},
        {"/Crates/C", true, 0},
        {"/PlayLists/P", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + (c.deleteFile ? " gone" : " unreadable"));
        ControllerRig rig;
        const std::vector<qint16> silence(4410, 0);
        const QString good = rig.disk.file(QStringLiteral("Music/good.wav"));
        ASSERT_TRUE(tagtest::writeWav(good, silence, 1));
        const QString bad = rig.disk.file(QStringLiteral("Music/bad.mp3"));
        {
            // The file exists and has a music suffix, but its content is plain text, so it can be
            // found and not decoded.
            QFile damaged(bad);
            ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
            damaged.write(QByteArray("this is no audio at all"));
        }
        rig.build();
        BoxDesk desk;
        rig.browser->setBoxMaker(desk.maker());
        const FolderPtr folder = rig.makeFolder(QString::fromLatin1(c.folder));
        IDataProvider* provider = rig.browser->selectDataProvider(QString::fromLatin1(c.folder));
        provider->cd(folder);
        SongPtr badSong;
        // The bad file comes last, so badSong holds its song when the loop ends.
        for (const QString& file : {good, bad}) {
            badSong = dynamic_cast<IDataStore*>(provider)->addSong(QStringLiteral("/FileSystem/") + file);
            ASSERT_TRUE(badSong);
        }
        // The file is removed only after its song was added, which leaves the playlist or crate
        // with an entry that points to nothing.
        if (c.deleteFile) {
            ASSERT_TRUE(QFile::remove(bad));
        }

        // The search logs each song handed to it.
        auto& category = const_cast<QLoggingCategory&>(lcLibrary());
        // The category is shared by the whole process, so its old state is kept and put back
        // below, or later tests would run with debug output on.
        const bool debugWas = category.isDebugEnabled();
        category.setEnabled(QtDebugMsg, true);
        librarytest::TypedLogCapture log;
        // The spider reports on its own thread; counted on this one.
        QObject receiver;
        int tagsRead = 0;
        // Connected before the folder is shown, so that the end of the tag reading cannot be
        // missed. The queued connection runs the lambda on the receiver's thread, so tagsRead
        // needs no lock, and the connection ends with the receiver in each round.
        QObject::connect(
            rig.browser->findChildren<DataSpider*>(QString(), Qt::FindDirectChildrenOnly).value(0),
            &DataSpider::finishedQueue, &receiver, [&tagsRead] { ++tagsRead; }, Qt::QueuedConnection);
        rig.moveTo(QString::fromLatin1(c.folder));
        // Waits until the tags have been read in every case. Without this, a case that expects no
        // box could pass before the missing file was even noticed.
        ASSERT_TRUE(testsupport::processEventsUntil([&] { return tagsRead > 0; }));
        if (c.asked > 0) {
            EXPECT_TRUE(testsupport::processEventsUntil([&] { return !desk.boxes.empty(); }));
        }
        if (!c.deleteFile) {
            // What the analysis spider reports for a file that is there but that nothing decodes.
            PellorAudioDataTableModel* list = rig.browser->audioDataModel();
            // The listed song is looked up and used instead of the one addSong returned, so that
            // the report is about the entry the browser shows.
            for (int row = 0; row < list->rowCount(); ++row) {
                SongPtr listed = list->item(list->index(row, 0))->song();
                if (listed && listed->path().endsWith(QLatin1String("/bad.mp3")))
                    badSong = listed;
            }
            ASSERT_NE(badSong->id(), -1);
            rig.browser->songAnalyzed(badSong, 1);
        }
        category.setEnabled(QtDebugMsg, debugWas);

        // The count must match exactly, so a second box for the same file fails as well.
        EXPECT_EQ(desk.count(QStringLiteral("Files not found")), c.asked);
        // Narrowed to the search's message and then to the bad file, so other debug output does
        // not count.
        const QStringList handed =
            log.of(QtDebugMsg).filter(QStringLiteral("Media file doesn't exists:")).filter(QStringLiteral("/bad.mp3"));
        EXPECT_EQ(handed.size(), c.asked) << qPrintable(handed.join('\n'));
        EXPECT_TRUE(log.of(QtDebugMsg).filter(QStringLiteral("/good.wav")).filter(QStringLiteral("doesn't")).isEmpty());
    }
}

TEST(BrowserConfirmations, AFolderWalkQueuesItsSongsAndTheSubFoldersOnlyRecursively)
{
    struct Case
    {
        bool recursive;
        int queued;
    };
    // Flat, the walk finds a.wav and b.wav. Recursive, it also finds Sub/c.wav and
    // Sub/Deeper/d.wav, which makes 4 and shows that it goes below the first level.
    for (const Case c : {Case {false, 2}, Case {true, 4}}) {
        SCOPED_TRACE(c.recursive ? "recursive" : "flat");
        ControllerRig rig;
        const std::vector<qint16> silence(4410, 0);
        for (const char* name : {"a.wav", "b.wav", "Sub/c.wav", "Sub/Deeper/d.wav"})
            ASSERT_TRUE(tagtest::writeWav(rig.disk.file(QStringLiteral("Music/") + name), silence, 1));
        rig.build();
        rig.focus(rig.browser->locationTreeView());
        rig.moveTo(QStringLiteral("/Music/"));

        rig.browser->analyze(c.recursive, false);
        // The folder is walked in background tasks, so the count is final only when they are all
        // done. This wait handles no events, so nothing queued for this thread can change the
        // count before it is read.
        for (QFuture<void> task : Access::tasks(*rig.browser))
            task.waitForFinished();

        EXPECT_EQ(Access::queuedCount(*rig.browser), c.queued);
    }
}

// A refused rename must leave everything as it was: the database row, the node's folder and the
// playlist file. The reason is then told in a box.
TEST(BrowserConfirmations, ANameHoldingASlashOrAFileThatCannotFollowIsToldInABox)
{
    ControllerRig rig;
    rig.build();
    BoxDesk desk;
    rig.browser->setBoxMaker(desk.maker());
    auto* playlists = dynamic_cast<IDataStore*>(rig.browser->selectDataProvider(PLAYLISTS_DATA_PROVIDER_TYPE));
    ASSERT_TRUE(playlists);
    const FolderPtr mix = rig.makeFolder(QStringLiteral("/PlayLists/Mix"));
    rig.makeFolder(QStringLiteral("/Crates/House"));
    playlists->cd(mix);
    ASSERT_TRUE(playlists->addSong(QStringLiteral("/FileSystem//m/a.mp3")));
    QString lists =
        dynamic_cast<StringTranslator*>(rig.map->getProperty("/Engine/Locations/PlaylistPath")->translator())->string();
    // A trailing slash is cut off, so that the paths built below have a single one and match the
    // text of the message.
    if (lists.endsWith(QLatin1Char('/')))
        lists.chop(1);
    // Shows that the playlist has a file to begin with, so that the later check that it is still
    // there means something.
    ASSERT_TRUE(QFile::exists(lists + QStringLiteral("/Mix.M3U")));

    // Reads the Folders table directly, so the checks do not depend on what the model or a
    // provider remembers.
    auto folders = [](const char* pattern) {
        return librarytest::sqlTexts(
            QStringLiteral("select path from Folders where path like '%1' order by path").arg(QLatin1String(pattern)));
    };
    // Null until the first box is made. The desk keeps owning the box, so the pointer is just for
    // use on the spot.
    auto lastBox = [&]() -> FakeBox* { return desk.boxes.empty() ? nullptr : desk.boxes.back().get(); };
    const QString refused = QStringLiteral("A name cannot contain \"/\".");
    struct Case
    {
        const char* path;
        const char* name;
        const char* stays;
    };
    // The patterns cover the whole root and not just the renamed folder, so a stray row such as
    // "/PlayLists/AC/DC" would show as well.
    const Case cases[] = {{"/PlayLists/Mix", "AC/DC", "/PlayLists/%"}, {"/Crates/House", "Deep/Tech", "/Crates/%"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QModelIndex at = rig.locate(QLatin1String(c.path));
        ASSERT_TRUE(at.isValid());
        const QStringList before = folders(c.stays);
        EXPECT_FALSE(rig.model()->setData(at, QLatin1String(c.name), Qt::EditRole));
        EXPECT_EQ(folders(c.stays), before);
        EXPECT_EQ(rig.item(at)->folder()->path(), QLatin1String(c.path));
        // The box is waited for, since setData may return its refusal before the box is shown.
        ASSERT_TRUE(testsupport::processEventsUntil([&] { return lastBox() && lastBox()->message == refused; }));
        EXPECT_EQ(lastBox()->title, QStringLiteral("Warning"));
        ASSERT_EQ(lastBox()->buttons.size(), 1);
        EXPECT_EQ(lastBox()->buttons.first().text, QStringLiteral("OK"));
        EXPECT_TRUE(lastBox()->press(QKeySequence(Qt::Key_Return)));
    }
    // Taken as a path, "/PlayLists/AC/DC" ends in "DC", so this is the file that a rename which
    // let the slash through could leave behind.
    EXPECT_FALSE(QFile::exists(lists + QStringLiteral("/DC.M3U")));

    // Something else owns the file name the playlist would take: the playlist keeps its name, and says so.
    ASSERT_TRUE(QDir().mkpath(lists + QStringLiteral("/Busy.M3U")));
    const QModelIndex at = rig.locate(QStringLiteral("/PlayLists/Mix"));
    // "Busy.M3U" is a directory by now, so the playlist's file cannot be moved to that name, and
    // the rename has to fail as a whole.
    EXPECT_FALSE(rig.model()->setData(at, QStringLiteral("Busy"), Qt::EditRole));
    EXPECT_EQ(folders("/PlayLists/Mix"), QStringList({"/PlayLists/Mix"}));
    EXPECT_TRUE(QFile::exists(lists + QStringLiteral("/Mix.M3U")));
    // The newest box may still be the one about the slash, so the wait looks for the start of the
    // new message.
    ASSERT_TRUE(testsupport::processEventsUntil(
        [&] { return lastBox() && lastBox()->message.startsWith(QStringLiteral("Cannot move playlist file")); }));
    // One arg() call fills both places marked %1, so the folder is the same in the old and the new
    // path, written with the platform's separators.
    EXPECT_EQ(lastBox()->message,
              QStringLiteral("Cannot move playlist file \"%1/Mix.M3U\" to \"%1/Busy.M3U\"")
                  .arg(QDir::toNativeSeparators(lists)));
    EXPECT_EQ(lastBox()->title, QStringLiteral("Warning"));
}

} // namespace BrowserConfirmationsTest_cpp
