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
#include "tests/app/support/ProgramSession.h"
#include "tests/common/ProcessEventsUntil.h"
#include "tests/library/support/TaggedWav.h"

#include <QApplication>
#include <QDir>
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
    return tagtest::writeTaggedWav(path, samples, 1, rate, track.artist, track.title);
}

class LibraryInTheProgram : public apptest::ProgramSession
{
protected:
    static void SetUpTestSuite()
    {
        if (!inXServer())
            return;
        // The user's music folder, before the program first looks at it.
        s_musicFolder = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
        QDir().mkpath(s_musicFolder);
        for (const Track& track : kTracks)
            s_written = writeTaggedWav(s_musicFolder + QLatin1Char('/') + QLatin1String(track.file), track);
        startProgram();
    }
    void SetUp() override
    {
        ProgramSession::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(s_written) << "the music files could not be written";
    }

    static QString s_musicFolder;
    static bool s_written;
};

QString LibraryInTheProgram::s_musicFolder;
bool LibraryInTheProgram::s_written = false;

TEST_F(LibraryInTheProgram, TheMusicFolderShowsItsTagsAndItsFirstSongLoadsOntoDeckOne)
{
    BrowserDeclarativeItem* library = browserItem();
    ASSERT_NE(library, nullptr);
    PellorBrowserController* widget = browser();
    ASSERT_NE(widget, nullptr);
    EXPECT_FALSE(widget->isVisible()) << "the decks have the lower row until LIBRARY is pressed";

    click(QStringLiteral("libraryToggle"));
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
    apptest::clickRow(widget->locationTreeView(), music);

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
    apptest::clickRow(files, list->index(0, 1));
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
