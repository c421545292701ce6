// The library browser in the whole program: one process on the default skin, in an X server
// with the software scene graph, a user who never ran it and the virtual audio device. The
// user opens the library, picks the music folder full of freshly tagged WAV files, sees their
// tags in the list and loads the first onto deck 1 with the deck's load trigger, which the
// real engine then plays from. Any QML warning fails it.
#include "app/PellorApp.h"
#include "app/qml/PatchQml.h"
#include "app/gui/PellorGUI.h"
#include "app/view/PellorDeclarativeView.h"
#include "browser/BrowserQmlTypes.h"
#include "browser/controller/PellorBrowserController.h"
#include "browser/filelist/PellorAudioDataTableModel.h"
#include "browser/item/BrowserDeclarativeItem.h"
#include "browser/tree/PellorBrowserModel.h"
#include "devices/host/zemHost.h"
#include "foundation/state/Property.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "gui/GuiQmlTypes.h"
#include "library/items/MediaItem.h"
#include "library/items/Song.h"
#include "tests/app/support/InProcessProgram.h"
#include "tests/common/ProcessEventsUntil.h"
#include "tests/library/support/TagFixtures.h"

#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace BrowserEndToEndTest_cpp {

// A slow machine under a sanitizer may take this long for one step the user waits for.
constexpr int kPatienceMs = 60000;

struct Track
{
    const char* file;
    const char* artist;
    const char* title;
};
const Track kTracks[] = {
    {"one.wav", "Aster Quay", "Morning Tide"},
    {"two.wav", "Bellweather", "Slow Lantern"},
    {"three.wav", "Cobalt Reach", "Night Market"},
};

/** Four seconds of a tone, tagged with artist and title. */
bool writeTaggedWav(const QString& path, const Track& track)
{
    constexpr int rate = 44100;
    std::vector<qint16> samples(size_t(4 * rate));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = qint16(9000.0 * std::sin(2.0 * M_PI * 330.0 * double(i) / rate));
    if (!tagtest::writeWav(path, samples, 1, rate))
        return false;
    TagLib::FileRef file(QFile::encodeName(path).constData(), false);
    if (file.isNull())
        return false;
    file.tag()->setArtist(track.artist);
    file.tag()->setTitle(track.title);
    return file.save();
}

class LibraryInTheProgram : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            return;
        // The user's music folder, before the program first looks at it.
        s_musicFolder = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
        QDir().mkpath(s_musicFolder);
        for (const Track& track : kTracks)
            s_written = writeTaggedWav(s_musicFolder + QLatin1Char('/') + QLatin1String(track.file), track);
        s_app = new PellorApp;
        s_app->initialize();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    static void TearDownTestSuite()
    {
        delete s_app;
        s_app = nullptr;
    }
    void SetUp() override
    {
        if (s_app == nullptr)
            GTEST_SKIP() << "runs in an X server (the .xvfb entry)";
        ASSERT_TRUE(s_written) << "the music files could not be written";
    }
    void TearDown() override
    {
        const QStringList warnings = apptest::QmlWarnings::take();
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
    }

    static PellorDeclarativeView* view() { return s_app->gui()->view(); }
    static StateMap* map() { return s_app->host()->stateMap().get(); }
    static QString text(const char* path)
    {
        Translator* translator = map()->getProperty(path)->translator();
        return translator != nullptr ? translator->string() : QString();
    }
    static QQuickItem* item(const char* name)
    {
        QQuickItem* found = apptest::findItem(view()->rootObject(), QLatin1String(name));
        EXPECT_NE(found, nullptr) << "no item " << name;
        return found;
    }
    static BrowserDeclarativeItem* browserItem() { return qobject_cast<BrowserDeclarativeItem*>(item("library")); }
    static PellorBrowserController* browser()
    {
        BrowserDeclarativeItem* library = browserItem();
        return library != nullptr ? library->widgetBrowser() : nullptr;
    }

    /** A click on a skin item, as the window system hands it to the view. */
    static void clickItem(const char* name)
    {
        QQuickItem* target = item(name);
        if (target == nullptr)
            return;
        const QPoint at = target->mapToScene(QPointF(target->width() / 2.0, target->height() / 2.0)).toPoint();
        click(view(), at);
    }
    /** A left click at a point of a widget. */
    static void click(QWidget* widget, const QPoint& at)
    {
        const QPoint global = widget->mapToGlobal(at);
        for (QEvent::Type type : {QEvent::MouseMove, QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
            const Qt::MouseButtons buttons = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
            QMouseEvent event(type, at, global, button, buttons, Qt::NoModifier);
            QCoreApplication::sendEvent(widget, &event);
            QCoreApplication::processEvents();
        }
    }
    /** A click on a row of a browser pane. */
    static void clickRow(QTreeView* view, const QModelIndex& index)
    {
        view->scrollTo(index);
        QWidget* viewport = view->viewport();
        // The press focuses the pane of the active window, as a real click does through the
        // window system (which here has no window manager to activate it).
        QApplication::setActiveWindow(view->window());
        view->setFocus(Qt::MouseFocusReason);
        click(viewport, view->visualRect(index).center());
    }

    static PellorApp* s_app;
    static QString s_musicFolder;
    static bool s_written;
};

PellorApp* LibraryInTheProgram::s_app = nullptr;
QString LibraryInTheProgram::s_musicFolder;
bool LibraryInTheProgram::s_written = false;

TEST_F(LibraryInTheProgram, TheMusicFolderShowsItsTagsAndItsFirstSongLoadsOntoDeckOne)
{
    BrowserDeclarativeItem* library = browserItem();
    ASSERT_NE(library, nullptr);
    PellorBrowserController* widget = browser();
    ASSERT_NE(widget, nullptr);
    EXPECT_FALSE(widget->isVisible()) << "the decks have the lower row until LIBRARY is pressed";

    clickItem("snapshots.library");
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return widget->isVisible(); }, kPatienceMs))
        << "LIBRARY did not show the browser";
    ASSERT_TRUE(testsupport::processEventsUntil(
        [&] { return s_app->gui()->scriptRoot()->pellorReady() && widget->width() > 100; }, kPatienceMs));
    const QRect inView = library->browserRect();
    EXPECT_EQ(widget->geometry(),
              QRect(view()->mapTo(s_app->gui(), inView.topLeft()), view()->mapTo(s_app->gui(), inView.bottomRight())));

    // The music root, chosen in the tree.
    PellorBrowserModel* locations = widget->browserModel();
    const QModelIndex music = locations->indexForProviderType(QStringLiteral("/Music/"));
    ASSERT_TRUE(music.isValid());
    clickRow(widget->locationTreeView(), music);

    // The list fills with the files, then with their tags as the spider reads them.
    PellorAudioDataTableModel* list = widget->audioDataModel();
    ASSERT_TRUE(
        testsupport::processEventsUntil([&] { return list->rowCount() == int(std::size(kTracks)); }, kPatienceMs))
        << "rows: " << list->rowCount();
    const auto tagsShown = [&] {
        QStringList titles;
        for (int row = 0; row < list->rowCount(); ++row)
            titles << list->index(row, 1).data().toString();
        for (const Track& track : kTracks)
            if (!titles.contains(QLatin1String(track.title)))
                return false;
        return true;
    };
    EXPECT_TRUE(testsupport::processEventsUntil(tagsShown, kPatienceMs))
        << "first title: " << list->index(0, 1).data().toString().toStdString()
        << ", first file: " << list->index(0, 15).data().toString().toStdString();
    for (int row = 0; row < list->rowCount(); ++row) {
        const QString title = list->index(row, 1).data().toString();
        for (const Track& track : kTracks) {
            if (title == QLatin1String(track.title)) {
                EXPECT_EQ(list->index(row, 0).data().toString(), QLatin1String(track.artist)) << track.file;
            }
        }
    }

    s_app->gui()->grab().save(QStringLiteral("/tmp/zorvane-browser-program.png"));

    // The first row, clicked: the list has the keyboard, and deck 1's trigger loads it.
    QTreeView* files = widget->fileListTreeView();
    clickRow(files, list->index(0, 1));
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return library->currentViewIndex() == 2; }, kPatienceMs));
    MediaItem* row = list->item(list->index(0, 0));
    ASSERT_NE(row, nullptr);
    const QString file = row->song()->path();
    const QString emptyDeckTime = item("deck1.remaining")->property("text").toString();

    auto* load =
        dynamic_cast<TwoStateTranslator*>(map()->getProperty("/Engine/Deck1/Deck/LoadTrackToDeck")->translator());
    ASSERT_NE(load, nullptr);
    load->toggle(true);
    load->toggle(false);
    EXPECT_EQ(text("/Engine/Deck1/Deck/TrackName"), file);
    EXPECT_TRUE(testsupport::processEventsUntil(
        [&] { return item("deck1.remaining")->property("text").toString() != emptyDeckTime; }, kPatienceMs))
        << "the engine did not load " << file.toStdString();
    EXPECT_TRUE(text("/Engine/Deck2/Deck/TrackName").isEmpty());
}

} // namespace BrowserEndToEndTest_cpp

int main(int argc, char** argv)
{
    Pellor::setGuiItemsRegistration(&Pellor::registerGuiQmlTypes);
    Pellor::setBrowserRegistration(&Pellor::registerBrowserQmlTypes);
    return apptest::runInProcessProgramTests(argc, argv, "resources/Skins/Default");
}
