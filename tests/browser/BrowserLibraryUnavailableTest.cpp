// The browser over a library database that cannot be opened (a damaged file, a folder that
// cannot hold one): it says so once, leaves the library's roots out of the tree, reports
// every add as failed, keeps the rest working and never touches the file.
#include "app/dialogs/DeclarativeMessageBox.h"
#include "app/view/PellorDeclarativeView.h"
#include "controls/base/ControlStates.h"
#include "tests/browser/support/BrowserItemRig.h"
#include "tests/browser/support/ControllerRig.h"
#include "tests/browser/support/FakeMessageBoxes.h"
#include "tests/library/support/EmptyDataProvider.h"

#include <QQmlContext>

#include <unistd.h>

namespace BrowserLibraryUnavailableTest_cpp {

using browsertest::BoxDesk;
using browsertest::ControllerRig;
using browsertest::FakeBox;

QByteArray readAll(const QString& fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

const QByteArray kGarbage = QByteArray("these are not the bytes of a database, whatever the name says\n").repeated(40);

/** A library folder that cannot hold a working database, made in the rig's disk. */
struct UnusableCase
{
    const char* name;
    /** Prepares the disk and returns the folder to give as the database folder. */
    QString (*prepare)(librarytest::FolderTree& disk);
    /** Whether the superuser's writes would still succeed there. */
    bool needsNonRoot;
};

const UnusableCase kUnusableCases[] = {
    {"a damaged file",
     [](librarytest::FolderTree& disk) {
         const QString file = disk.file(QStringLiteral("Library/Pellor.db"));
         QFile out(file);
         EXPECT_TRUE(out.open(QIODevice::WriteOnly));
         out.write(kGarbage);
         return disk.path(QStringLiteral("Library"));
     },
     false},
    {"a folder below a plain file",
     [](librarytest::FolderTree& disk) { return disk.file(QStringLiteral("NotAFolder")) + QStringLiteral("/Library"); },
     false},
    {"a read-only folder",
     [](librarytest::FolderTree& disk) {
         const QString folder = disk.dir(QStringLiteral("Locked"));
         QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
         return folder;
     },
     true},
};

/** Registers the decks' track names and play buttons, as the deck controls do. */
void registerDecks(StateMap& map)
{
    for (int deck = 1; deck <= 4; ++deck) {
        const std::string prefix = "/Engine/Deck" + std::to_string(deck) + "/Deck/";
        map.registerProperty(prefix + "TrackName", StringTranslator::createInitialState("", true), true);
        map.registerProperty(prefix + "Play", controls::twoState(false, "Pause", "Play"), true);
    }
}

/** The roots of the location tree, each with a folder and a name, or a failure. */
QString rootsShown(ControllerRig& rig)
{
    QStringList roots;
    for (int row = 0; row < rig.model()->rowCount(); ++row) {
        const QModelIndex index = rig.model()->index(row, 0);
        MediaItem* node = rig.item(index);
        EXPECT_TRUE(node && node->provider() && node->folder()) << "blank row " << row;
        EXPECT_FALSE(rig.model()->data(index, Qt::DisplayRole).toString().isEmpty()) << "row without a name " << row;
        if (node && node->provider())
            roots << node->provider()->type();
    }
    return roots.join(' ');
}

TEST(BrowserLibraryUnavailable, SaysSoOnceLeavesTheLibraryOutAndReportsEveryAdd)
{
    for (const UnusableCase& c : kUnusableCases) {
        SCOPED_TRACE(c.name);
        if (c.needsNonRoot && geteuid() == 0)
            continue; // every folder is writable for the superuser
        ControllerRig rig;
        registerDecks(*rig.map);
        const std::vector<qint16> silence(441, 0);
        for (const char* name : {"a.wav", "b.wav"})
            ASSERT_TRUE(tagtest::writeWav(rig.disk.file(QStringLiteral("Music/") + name), silence, 1));
        const QString folder = c.prepare(rig.disk);
        const QString file = QDir(folder).filePath(QStringLiteral("Pellor.db"));
        const QByteArray bytesBefore = readAll(file);
        const QStringList entriesBefore = entriesOf(QFileInfo(folder).absolutePath());
        const QStringList folderBefore = entriesOf(folder);
        rig.setText("/Engine/Locations/DatabasePath", folder);

        rig.build();
        BoxDesk desk;
        rig.browser->setBoxMaker(desk.maker());
        EXPECT_TRUE(testsupport::processEventsUntil([&] { return !desk.boxes.empty(); })) << "never said so";
        if (!desk.boxes.empty()) {
            const FakeBox& told = *desk.boxes.front();
            EXPECT_EQ(told.type, QStringLiteral("Default"));
            EXPECT_EQ(told.title, QStringLiteral("Warning"));
            EXPECT_TRUE(told.message.contains(QLatin1Char('"') + file + QLatin1Char('"'))) << qPrintable(told.message);
            EXPECT_EQ(told.buttons.size(), 1);
            if (told.buttons.size() == 1) {
                EXPECT_EQ(told.buttons[0].text, QStringLiteral("OK"));
                const QList<QKeySequence> keys {QKeySequence(Qt::Key_Y), QKeySequence(Qt::Key_Enter),
                                                QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_N),
                                                QKeySequence(Qt::Key_Escape)};
                EXPECT_EQ(told.buttons[0].keys, keys);
            }
        }

        // The library's own roots are left out; every root shown is whole.
        const QString expected = QStringLiteral("/Snapshots/ /FileSystem/ /Music/ /Desktop/ /iTunes/");
        EXPECT_EQ(rootsShown(rig), expected);

        // The rest works: the music root lists its songs, and a deck that plays (which adds
        // to the session playlist in a working library) asks nothing.
        rig.moveTo(QStringLiteral("/Music/"));
        PellorAudioDataTableModel* list = rig.browser->audioDataModel();
        ASSERT_TRUE(testsupport::processEventsUntil([&] { return list->rowCount() == 2; }));
        dynamic_cast<StringTranslator*>(rig.map->getProperty("/Engine/Deck1/Deck/TrackName")->translator())
            ->setString(rig.disk.path(QStringLiteral("Music/a.wav")));
        dynamic_cast<TwoStateTranslator*>(rig.map->getProperty("/Engine/Deck1/Deck/Play")->translator())->toggle(true);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(desk.boxes.size(), 1u) << qPrintable(desk.messages().join('\n'));

        // Each add the user asks for is refused in a box of its own.
        rig.focus(rig.browser->fileListTreeView());
        rig.browser->fileListTreeView()->selectAll();
        for (const char* add : {"Add to Database", "* Add to new crate", "* Add to new playlist"}) {
            const size_t before = desk.boxes.size();
            rig.browser->action(QString::fromLatin1(add))->trigger();
            EXPECT_EQ(desk.boxes.size(), before + 1) << add;
            if (desk.boxes.size() != before + 1)
                continue;
            const FakeBox& refused = *desk.boxes.back();
            EXPECT_EQ(refused.title, QStringLiteral("Warning")) << add;
            EXPECT_TRUE(refused.message.startsWith(QStringLiteral("Nothing was added"))) << qPrintable(refused.message);
            EXPECT_TRUE(refused.message.contains(file)) << qPrintable(refused.message);
        }
        EXPECT_EQ(rootsShown(rig), expected);

        rig.browser.reset();
        // Nothing was written where the library should be, and a damaged file is as it was.
        EXPECT_EQ(readAll(file), bytesBefore);
        EXPECT_EQ(entriesOf(QFileInfo(folder).absolutePath()), entriesBefore);
        EXPECT_EQ(entriesOf(folder), folderBefore);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

TEST(BrowserLibraryUnavailable, AWorkingLibraryAsksNothing)
{
    ControllerRig rig;
    rig.build();
    BoxDesk desk;
    rig.browser->setBoxMaker(desk.maker());
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(desk.boxes.empty()) << qPrintable(desk.messages().join('\n'));
    const QString expected =
        QStringLiteral("/Snapshots/ /Database/ /FileSystem/ /Music/ /Desktop/ /iTunes/ /Crates/ /PlayLists/");
    EXPECT_EQ(rootsShown(rig), expected);
}

/** A provider whose root folder is there, under a root of its own. */
class RootedProvider : public librarytest::EmptyDataProvider
{
public:
    QString type() override { return QStringLiteral("/Music/"); }
    FolderPtr rootFolder() override
    {
        if (!m_root) {
            m_root.reset(new Folder(type()));
            m_root->setName(QStringLiteral("Music"));
        }
        return m_root;
    }

private:
    FolderPtr m_root;
};

TEST(BrowserLibraryUnavailable, ARootWithoutItsFolderIsLeftOutOfTheTree)
{
    librarytest::EmptyDataProvider missing; // its root folder could not be read
    RootedProvider music;
    PellorBrowserModel model(nullptr, {&missing, &music}, nullptr, nullptr, {QStringLiteral("*.wav")});

    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.data(model.index(0, 0), Qt::DisplayRole).toString(), QStringLiteral("Music"));
    EXPECT_EQ(model.providerIndex(&music), model.index(0, 0));
    // Nothing meant for the missing root lands below another one.
    EXPECT_FALSE(model.providerIndex(&missing).isValid());
    EXPECT_FALSE(model.indexForProviderType(QLatin1String(FS_DATA_PROVIDER_TYPE)).isValid());
}

/** The skin's own message box, in the program's main window. */
TEST(BrowserLibraryUnavailable, TheSkinsMessageBoxSaysSoOnce)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "runs in an X server (the .xvfb entry)";
    librarytest::TypedLogCapture log;
    {
        browseritemtest::BrowserItemRig rig;
        // Without a database folder setting the library lives in the home folder.
        const QString file = rig.home.home() + QStringLiteral("/Pellor.db");
        {
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(kGarbage);
        }
        ASSERT_TRUE(rig.startReady());
        PellorScriptRoot* root = rig.gui->scriptRoot();
        ASSERT_TRUE(testsupport::processEventsUntil([&] { return !root->messageBoxes().isEmpty(); },
                                                    browseritemtest::kPatienceMs));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        ASSERT_EQ(root->messageBoxes().size(), 1);
        auto* box = qobject_cast<DeclarativeMessageBox*>(root->messageBoxes().first());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->type(), QStringLiteral("Default"));
        QQmlContext* context = box->view()->rootContext();
        EXPECT_EQ(context->contextProperty(QStringLiteral("Title")).toString(), QStringLiteral("Warning"));
        EXPECT_TRUE(context->contextProperty(QStringLiteral("Message")).toString().contains(file));
        PellorBrowserModel* model = rig.widget()->browserModel();
        for (int row = 0; row < model->rowCount(); ++row)
            EXPECT_FALSE(model->data(model->index(row, 0), Qt::DisplayRole).toString().isEmpty()) << row;
        box->done(1);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(root->messageBoxes().isEmpty());
        rig.stop();
        EXPECT_EQ(readAll(file), kGarbage);
        EXPECT_EQ(entriesOf(rig.home.home()).filter(QStringLiteral("Pellor.db")), QStringList {"Pellor.db"});
    }
    QStringList qmlWarnings;
    for (const QString& line : log.problems())
        if (line.contains(QLatin1String("qml"), Qt::CaseInsensitive))
            qmlWarnings << line;
    EXPECT_TRUE(qmlWarnings.isEmpty()) << qmlWarnings.join('\n').toStdString();
}

} // namespace BrowserLibraryUnavailableTest_cpp
