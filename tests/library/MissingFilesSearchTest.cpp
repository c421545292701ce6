// Songs whose files went missing, on folder trees standing in for the mounted volumes and a
// real library database: one question for all songs waiting, the volumes walked on a pool
// thread with each file found offered in turn, the system's folders at a volume's top passed
// over, links that lead back up the tree, the database following an accepted file, and the
// search destroyed while it waits. Boxes are answered through fake boxes; the manual search
// opens Qt's own file dialogs, which the test answers as a user would.
#include "foundation/state/Property.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/IntegerTranslator.h"
#include "foundation/translators/TranslatorFactory.h"
#include "library/missing/MissingFilesSearch.h"
#include "library/missing/SongAutosearch.h"
#include "platform/diskarbitration/VolumeList.h"
#include "tests/common/GuiTestMain.h"
#include "tests/common/ProcessEventsUntil.h"
#include "tests/library/support/FolderTree.h"
#include "tests/library/support/LibraryDatabaseRig.h"
#include "tests/library/support/TypedLogCapture.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QWidget>

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <vector>

namespace MissingFilesSearchTest_cpp {

using namespace librarytest;

/**
    Runs the event loop until done() holds, deleting on the way what was handed back for
    deletion: the test runs no loop of its own, and only a running loop deletes an object
    that another thread asked to delete later.
*/
bool processEventsUntil(const std::function<bool()>& done)
{
    return testsupport::processEventsUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return done();
    });
}

const QString fsRoot = QLatin1String(FS_DATA_PROVIDER_TYPE);
const QStringList audioFilters {"*.mp3", "*.wav"};

/** What a real message box is to the search: something that finishes with a value. */
class FakeBox : public QObject
{
    Q_OBJECT

public:
    FakeBox(const QString& type, const QString& title, const QString& message, const QList<MessageBoxButton>& buttons)
        : type(type)
        , title(title)
        , message(message)
        , buttons(buttons)
    {
    }

    /** The user chooses the button of value. */
    void answer(int value) { emit finished(value); }

    QString type;
    QString title;
    QString message;
    QList<MessageBoxButton> buttons;

signals:
    void finished(int value);
};

/** Makes the fake boxes and keeps them; a title in refused gets no box. */
class BoxDesk
{
public:
    MissingFileBoxMaker maker()
    {
        return [this](const QString& type, const QString& title, const QString& message,
                      const QList<MessageBoxButton>& buttons) -> QObject* {
            if (refused.contains(title))
                return nullptr;
            boxes.push_back(std::make_unique<FakeBox>(type, title, message, buttons));
            return boxes.back().get();
        };
    }

    /** The boxes of a title, in the order shown. */
    std::vector<FakeBox*> titled(const QString& title) const
    {
        std::vector<FakeBox*> found;
        for (const auto& box : boxes)
            if (box->title == title)
                found.push_back(box.get());
        return found;
    }
    /** Waits until count boxes of title were shown; the last of them, null on time-out. */
    FakeBox* waitFor(const QString& title, size_t count = 1) const
    {
        if (!processEventsUntil([&] { return titled(title).size() >= count; }))
            return nullptr;
        return titled(title)[count - 1];
    }

    QStringList refused;
    std::vector<std::unique_ptr<FakeBox>> boxes;
};

/** The "File found" boxes' candidates, in order: the text between "Found: " and ". Would". */
QString candidateOf(const FakeBox* box)
{
    const QString prefix = QStringLiteral("Found: ");
    const int end = box->message.lastIndexOf(QStringLiteral(". Would you like"));
    return box->message.mid(prefix.size(), end - prefix.size());
}

struct ButtonLook
{
    QString text;
    int role;
    QList<QKeySequence> keys;
};

void expectButtons(const FakeBox* box, const std::vector<ButtonLook>& expected)
{
    ASSERT_EQ(box->buttons.size(), int(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(box->buttons[int(i)].text, expected[i].text);
        EXPECT_EQ(box->buttons[int(i)].role, expected[i].role) << qPrintable(expected[i].text);
        EXPECT_EQ(box->buttons[int(i)].keys, expected[i].keys) << qPrintable(expected[i].text);
    }
}

class MissingFiles : public ::testing::Test
{
protected:
    MissingFiles()
        : map(new StateMap(new TranslatorFactory, nullptr, true))
        , busy(map->registerProperty("/Engine/Browser/Busy", IntegerTranslator::createInitialState(0, INT_MIN, INT_MAX),
                                     true))
    {
        volumes = tree.dir("Volumes");
        zem::diskarbitration::VolumeSetup setup;
        setup.roots = QStringList {volumes};
        scopedVolumes = std::make_unique<zem::diskarbitration::ScopedVolumeSetup>(setup);
        search = std::make_unique<MissingFilesSearch>(nullptr, *database.controller, filters, busy, &window);
        search->setBoxMaker(desk.maker());
        QObject::connect(search.get(), &MissingFilesSearch::fileFound,
                         [this](QString provider, QString oldPath, QString newPath) {
                             found.append(QStringList {provider, oldPath, newPath});
                         });
    }
    ~MissingFiles() override
    {
        search.reset();
        // The searches that ended are deleted on this thread; nothing may stay counted.
        EXPECT_TRUE(processEventsUntil([this] { return busyCount() == 0; }));
    }

    int busyCount() { return qobject_cast<IntegerTranslator*>(busy->translator())->value(); }
    /** The full path of a place below the volumes. */
    QString onVolumes(const QString& relative) const { return volumes + QLatin1Char('/') + relative; }
    /** The paths of the songs placed in folder (plain SQL). */
    QStringList pathsPlacedIn(const FolderPtr& folder)
    {
        return sqlTexts(QStringLiteral("select Songs.path from Relations join Songs on Relations.idSong = "
                                       "Songs.idSong where Relations.idFolder = %1 order by Songs.path")
                            .arg(folder->id()));
    }
    /** Answers every "File found" box with No until the walk gives up; the candidates in order. */
    QStringList refuseEveryCandidate()
    {
        QStringList candidates;
        size_t answered = 0;
        const bool ended = processEventsUntil([&] {
            const std::vector<FakeBox*> asked = desk.titled(QStringLiteral("File found"));
            for (; answered < asked.size(); ++answered) {
                candidates.append(candidateOf(asked[answered]));
                asked[answered]->answer(0);
            }
            return !desk.titled(QStringLiteral("File not found")).empty();
        });
        EXPECT_TRUE(ended) << "the walk did not end";
        return candidates;
    }

    TypedLogCapture log;
    LibraryDatabaseRig database;
    FolderTree tree;
    QString volumes;
    std::unique_ptr<zem::diskarbitration::ScopedVolumeSetup> scopedVolumes;
    zem::refptr<StateMap> map;
    zem::refptr<Property> busy;
    QStringList filters = audioFilters;
    QWidget window;
    BoxDesk desk;
    std::unique_ptr<MissingFilesSearch> search;
    QList<QStringList> found;
};

/** The log lines that begin with start; a whole text when stamped (its time follows it). */
int linesStartingWith(const TypedLogCapture& log, QString start, bool stamped = false)
{
    // The opening bracket of the time, written by its code.
    if (stamped)
        start += QChar(0x5b);
    int count = 0;
    for (const QString& line : log.of(QtDebugMsg))
        if (line.startsWith(start))
            ++count;
    return count;
}

TEST(MissingFileName, IsThePartAfterTheLastSlash)
{
    const struct
    {
        const char* path;
        const char* name;
    } cases[] = {{"/Users/a/Sets/b.mp3", "b.mp3"}, {"b.mp3", "b.mp3"}, {"/Users/a/", ""}, {"", ""}, {"/x", "x"}};
    for (const auto& c : cases)
        EXPECT_EQ(fullName2FileName(QString::fromUtf8(c.path)), QString::fromUtf8(c.name)) << c.path;
}

TEST_F(MissingFiles, ThreeMissingSongsOpenOneBoxAndAnIgnoredSongIsNeverAskedAboutAgain)
{
    const SongsVector songs = makeSongs(3, QStringLiteral("gone"));
    search->processMissingSongs(songs);
    ASSERT_EQ(desk.boxes.size(), 1u);
    const FakeBox* box = desk.boxes.front().get();
    EXPECT_EQ(box->type, QStringLiteral("Default"));
    EXPECT_EQ(box->title, QStringLiteral("Files not found"));
    EXPECT_EQ(box->message,
              QStringLiteral("Cannot find one or more of the files used in this playlist. What would you like to do?"));
    expectButtons(
        box,
        {{"Ignore", 1, {QKeySequence(Qt::Key_I), QKeySequence(Qt::Key_Escape)}},
         {"Autoscan", 0, {QKeySequence(Qt::Key_A)}},
         {"Manual", 2, {QKeySequence(Qt::Key_M), QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}}});
    EXPECT_EQ(linesStartingWith(log, QStringLiteral("Media file doesn't exists:/FileSystem//music/gone1.mp3"), true),
              1);
    EXPECT_TRUE(search->isDialogOpen());

    // While the question is up, a newly missing song only joins the queue.
    search->processMissingSong(makeSong(QStringLiteral("/music/late.mp3")));
    EXPECT_EQ(desk.boxes.size(), 1u);

    desk.boxes.front()->answer(1);
    EXPECT_FALSE(search->isDialogOpen());
    EXPECT_EQ(busyCount(), 0);

    log.clear();
    search->processMissingSongs(songs);
    search->processMissingSong(makeSong(QStringLiteral("/music/late.mp3")));
    EXPECT_EQ(desk.boxes.size(), 1u);
    EXPECT_EQ(linesStartingWith(log, QStringLiteral("Media file doesn't exists:")), 0);

    // A song not decided about yet is asked about.
    search->processMissingSong(makeSong(QStringLiteral("/music/other.mp3")));
    EXPECT_EQ(desk.boxes.size(), 2u);
}

TEST_F(MissingFiles, AutoscanFindsTheFileTwoFoldersDownAsksOnceAndYesMovesItsPlaces)
{
    tree.dir("Volumes/Disk/Empty");
    const QString file = tree.file("Volumes/Disk/Music/Sets/track.mp3");
    const FolderPtr crate = database.addFolder(QStringLiteral("/Crates/Friday"));
    const SongPtr song = makeSong(QStringLiteral("/Users/dj/track.mp3"), QStringLiteral("Track"));
    database.store(crate, {song, makeSong(QStringLiteral("/Users/dj/stays.mp3"), QStringLiteral("Stays"))});
    // Old enough to be dropped once no folder holds it.
    sqlColumn(QStringLiteral("update Songs set timestamp = datetime('now', '-3 days')"));

    search->processMissingSong(song);
    desk.waitFor(QStringLiteral("Files not found"))->answer(0);
    FakeBox* asked = desk.waitFor(QStringLiteral("File found"));
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(asked->type, QStringLiteral("Default"));
    EXPECT_EQ(asked->message, QStringLiteral("Found: %1. Would you like to use this file for track.mp3?").arg(file));
    expectButtons(asked, {{"Yes", 1, {QKeySequence(Qt::Key_Enter)}}, {"No", 0, {QKeySequence(Qt::Key_Escape)}}});
    EXPECT_EQ(busyCount(), 1);

    asked->answer(1);
    ASSERT_TRUE(processEventsUntil([this] { return !found.isEmpty(); }));
    EXPECT_EQ(found, (QList<QStringList> {{fsRoot, "/Users/dj/track.mp3", file}}));
    EXPECT_EQ(pathsPlacedIn(crate), (QStringList {"/Users/dj/stays.mp3", file}));
    EXPECT_EQ(sqlNumber(QStringLiteral("select count(*) from Songs where path = '/Users/dj/track.mp3'")), 0);
    EXPECT_EQ(linesStartingWith(log, QStringLiteral("Missing file /Users/dj/track.mp3 was found at ") + file, true), 1);
    ASSERT_TRUE(processEventsUntil([this] { return busyCount() == 0; }));
    EXPECT_EQ(desk.titled(QStringLiteral("File found")).size(), 1u);
    EXPECT_TRUE(desk.titled(QStringLiteral("File not found")).empty());
}

TEST_F(MissingFiles, AFoundFileWhoseOldPathIsNotStoredChangesNothing)
{
    const FolderPtr crate = database.addFolder(QStringLiteral("/Crates/Friday"));
    database.store(crate, {makeSong(QStringLiteral("/Users/dj/stored.mp3"))});
    const struct
    {
        const char* oldPath;
        const char* newPath;
    } cases[] = {{"/Users/dj/never-stored.mp3", "/Volumes/Disk/new.mp3"},
                 {"/Users/dj/never-stored.mp3", "/Users/dj/stored.mp3"}};
    for (const auto& c : cases) {
        log.clear();
        search->onFileFound(fsRoot, QString::fromUtf8(c.oldPath), QString::fromUtf8(c.newPath));
        EXPECT_TRUE(found.isEmpty());
        EXPECT_EQ(sqlTexts(QStringLiteral("select path from Songs order by path")),
                  QStringList {"/Users/dj/stored.mp3"});
        EXPECT_EQ(pathsPlacedIn(crate), QStringList {"/Users/dj/stored.mp3"});
        EXPECT_EQ(linesStartingWith(log,
                                    QStringLiteral("Missing file search. File found but can't replace %1 with %2")
                                        .arg(QString::fromUtf8(c.oldPath), QString::fromUtf8(c.newPath)),
                                    true),
                  1);
        EXPECT_EQ(busyCount(), 0);
    }
}

TEST_F(MissingFiles, TheSystemFoldersAtAVolumesTopArePassedOverAndOnlyFilesAreOffered)
{
    for (const char* skipped : {"Applications", "Library", "System", "net", "Developer"})
        tree.file(QStringLiteral("Volumes/Disk/%1/x.mp3").arg(QLatin1String(skipped)));
    tree.file("Volumes/Other/Developer/x.mp3");
    // A folder of the name is no candidate.
    tree.dir("Volumes/Disk/Aa/x.mp3");
    tree.files({"Volumes/Disk/Music/x.mp3", "Volumes/Disk/Music/Library/x.mp3", "Volumes/Disk/Music/net/deep/x.mp3",
                "Volumes/Other/Sets/x.mp3"});

    search->searchFileAutomatically(makeSong(QStringLiteral("/Users/dj/x.mp3")));
    // Each refused file lets the walk go on below its folder, then to the next folders.
    EXPECT_EQ(refuseEveryCandidate(),
              (QStringList {onVolumes("Disk/Music/x.mp3"), onVolumes("Disk/Music/Library/x.mp3"),
                            onVolumes("Disk/Music/net/deep/x.mp3"), onVolumes("Other/Sets/x.mp3")}));
    const FakeBox* notFound = desk.titled(QStringLiteral("File not found")).front();
    EXPECT_EQ(notFound->message, QStringLiteral("Cannot find x.mp3."));
    expectButtons(notFound, {{"OK", 0, {QKeySequence(Qt::Key_Enter)}}});
    ASSERT_TRUE(processEventsUntil([this] { return busyCount() == 0; }));
    EXPECT_TRUE(found.isEmpty());
    EXPECT_EQ(linesStartingWith(log, QStringLiteral("Dismissing folder: ")), 6);
    EXPECT_EQ(linesStartingWith(log, QStringLiteral("Missing file not found: /Users/dj/x.mp3"), true), 1);
}

TEST_F(MissingFiles, LinksLeadingBackUpTheTreeEndAndAFolderIsSearchedOnce)
{
    tree.file("Volumes/Disk/Music/x.mp3");
    tree.link(onVolumes("Disk/Music"), "Volumes/Disk/Alias");
    tree.link(volumes, "Volumes/Disk/Music/up");
    tree.dir("Volumes/Disk/Music/Sub");
    tree.link(onVolumes("Disk"), "Volumes/Disk/Music/Sub/self");
    tree.link(onVolumes("Disk/Music/Sub"), "Volumes/Disk/Music/Sub/again");

    search->searchFileAutomatically(makeSong(QStringLiteral("/Users/dj/x.mp3")));
    EXPECT_EQ(refuseEveryCandidate(), QStringList {onVolumes("Disk/Alias/x.mp3")});
}

TEST_F(MissingFiles, ASongQueuedTwiceBeforeTheAnswerIsSearchedTwice)
{
    tree.file("Volumes/Disk/Sets/twice.mp3");
    const SongPtr song = makeSong(QStringLiteral("/Users/dj/twice.mp3"));
    search->processMissingSong(song);
    search->processMissingSong(song);
    desk.waitFor(QStringLiteral("Files not found"))->answer(0);
    ASSERT_NE(desk.waitFor(QStringLiteral("File found"), 2), nullptr);
    EXPECT_EQ(busyCount(), 2);
    for (FakeBox* box : desk.titled(QStringLiteral("File found")))
        box->answer(0);
    ASSERT_NE(desk.waitFor(QStringLiteral("File not found"), 2), nullptr);
    // Once decided, never again.
    search->processMissingSong(song);
    EXPECT_EQ(desk.titled(QStringLiteral("Files not found")).size(), 1u);
}

TEST_F(MissingFiles, DestroyingTheSearchWhileOneWaitsReturns)
{
    tree.file("Volumes/Disk/Sets/wait.mp3");
    tree.file("Volumes/Disk/Sets/More/wait.mp3");
    search->searchFileAutomatically(makeSong(QStringLiteral("/Users/dj/wait.mp3")));
    FakeBox* asked = desk.waitFor(QStringLiteral("File found"));
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(busyCount(), 1);

    search.reset();
    EXPECT_EQ(busyCount(), 0);
    // The box outlives the search; its late answer reaches nobody.
    asked->answer(1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(found.isEmpty());
    EXPECT_EQ(desk.titled(QStringLiteral("File found")).size(), 1u);
    EXPECT_TRUE(desk.titled(QStringLiteral("File not found")).empty());
}

TEST_F(MissingFiles, WithoutABoxSongsAreIgnoredAndFoundFilesPassedOver)
{
    tree.files({"Volumes/Disk/A/gone.mp3", "Volumes/Disk/B/gone.mp3"});
    desk.refused = QStringList {"Files not found", "File found"};
    const SongPtr song = makeSong(QStringLiteral("/Users/dj/gone.mp3"));
    search->processMissingSong(song);
    EXPECT_FALSE(search->isDialogOpen());
    EXPECT_EQ(busyCount(), 0);
    log.clear();
    search->processMissingSong(song);
    EXPECT_EQ(linesStartingWith(log, QStringLiteral("Media file doesn't exists:")), 0);

    // Every file counts as refused; the walk ends with the not-found box.
    search->searchFileAutomatically(song);
    ASSERT_NE(desk.waitFor(QStringLiteral("File not found")), nullptr);
    ASSERT_TRUE(processEventsUntil([this] { return busyCount() == 0; }));
    EXPECT_TRUE(found.isEmpty());
}

TEST_F(MissingFiles, ManualOpensOneFileDialogPerSongAndThePickedFileReplacesItsSong)
{
    const QString picked = tree.file("Elsewhere/picked.mp3");
    const FolderPtr crate = database.addFolder(QStringLiteral("/Crates/Friday"));
    const SongsVector songs = makeSongs(3, QStringLiteral("gone"));
    database.store(crate, songs);
    search->processMissingSongs(songs);
    desk.waitFor(QStringLiteral("Files not found"))->answer(2);

    QList<QFileDialog*> dialogs;
    ASSERT_TRUE(processEventsUntil([&] {
        dialogs.clear();
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog != nullptr && dialog->isVisible())
                dialogs.append(dialog);
        return dialogs.size() == 3;
    }));
    for (QFileDialog* dialog : qAsConst(dialogs)) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Open Media File"));
        EXPECT_EQ(dialog->nameFilters(), QStringList {"Media (*.mp3 *.wav)"});
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    }
    // The user types the file's path into the name field.
    auto* name = dialogs[0]->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setText(picked);
    static_cast<QDialog*>(dialogs[0])->accept();
    dialogs[1]->reject();
    dialogs[2]->reject();
    ASSERT_TRUE(processEventsUntil([this] { return !found.isEmpty(); }));
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0][0], fsRoot);
    EXPECT_TRUE(QStringList({"/music/gone1.mp3", "/music/gone2.mp3", "/music/gone3.mp3"}).contains(found[0][1]))
        << qPrintable(found[0][1]);
    EXPECT_EQ(found[0][2], picked);
    QStringList expected {"/music/gone1.mp3", "/music/gone2.mp3", "/music/gone3.mp3", picked};
    expected.removeOne(found[0][1]);
    expected.sort();
    EXPECT_EQ(pathsPlacedIn(crate), expected);
    EXPECT_TRUE(processEventsUntil([] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<QFileDialog*>(widget) != nullptr)
                return false;
        return true;
    }));
    EXPECT_EQ(found.size(), 1);
}

} // namespace MissingFilesSearchTest_cpp

int main(int argc, char** argv)
{
    return testsupport::runGuiTests(argc, argv, testsupport::GuiApplication::Widgets);
}

#include "MissingFilesSearchTest.moc"
