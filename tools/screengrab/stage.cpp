// Sets the program's window up for its picture: scripts/screenshot.sh runs it in a virtual X
// server with a fresh HOME, then has zorvane-screengrab take the window.
//   zorvane-screenstage [<program options>...]
// It writes a folder of generated, tagged drum tracks into the user's music folder, builds the
// whole program in its own process (as the program's entry does, with the same options), and
// then does what a DJ does before a set: shows the library, adds the folder to the database,
// analyses it, loads one track onto deck 1 and one onto deck 3 (the two the skin shows first, one on each
// side of the crossfader) and plays them for a moment.
// Once the window shows all that it is titled kStagedTitle (printed on the standard output)
// and stays up until the process is ended. Not part of the program: kept out of bin/.
#include "app/PellorApp.h"
#include "app/gui/PellorGUI.h"
#include "app/qml/PatchQml.h"
#include "app/splash/ProgramVersion.h"
#include "app/view/PellorDeclarativeView.h"
#include "browser/BrowserQmlTypes.h"
#include "browser/controller/PellorBrowserController.h"
#include "browser/filelist/PellorAudioDataTableModel.h"
#include "browser/item/BrowserDeclarativeItem.h"
#include "browser/tree/PellorBrowserModel.h"
#include "devices/host/zemHost.h"
#include "foundation/state/Property.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/Translator.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "gui/GuiQmlTypes.h"
#include "library/providers/IDataProvider.h"
#include "tests/common/SyntheticTracks.h"

#include <juce_events/juce_events.h>

#include <taglib/infotag.h>
#include <taglib/wavfile.h>

#include <QApplication>
#include <QCursor>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QQuickItem>
#include <QScreen>
#include <QStandardPaths>
#include <QThread>
#include <QTreeView>
#include <QtEndian>

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

const char* const kStagedTitle = "Zorvane staged";
const QString kFolderName = QStringLiteral("Warm-up Set");

struct StageTrack
{
    const char* file;
    const char* artist;
    const char* title;
    const char* album;
    const char* genre;
    int year;
    double bpm;
    double bassHz;
};
const StageTrack kStageTracks[] = {
    {"01 Harbour Lights.wav", "Aster Quay", "Harbour Lights", "Tidal Hours", "House", 2019, 124.0, 55.0},
    {"02 Copper Sky.wav", "Bellweather", "Copper Sky", "Lanterns", "Tech House", 2021, 126.0, 49.0},
    {"03 Night Market.wav", "Cobalt Reach", "Night Market", "Streetlight EP", "Deep House", 2018, 122.0, 58.3},
    {"04 Paper Moons.wav", "Dunmore Flats", "Paper Moons", "Late Trains", "Disco", 2020, 121.0, 61.7},
    {"05 Slow Lantern.wav", "Ember & Vale", "Slow Lantern", "Tidal Hours", "House", 2019, 124.0, 46.2},
    {"06 Glass Engine.wav", "Fieldwire", "Glass Engine", "Signal Path", "Techno", 2022, 130.0, 51.9},
};
constexpr int kRate = 44100;
constexpr double kSeconds = 75.0;

/** Drums with a bass line on the eighths, swelling over the first forty seconds: a waveform
    with some shape to it. */
bool writeStageTrack(const QString& path, const StageTrack& track)
{
    const SyntheticTracks::Track drums =
        SyntheticTracks::generate(SyntheticTracks::Kind::Drums, track.bpm, kSeconds, 0.0, kRate);
    const double eighth = 30.0 / track.bpm;
    QByteArray pcm;
    pcm.reserve(drums.length() * 4);
    for (int i = 0; i < drums.length(); ++i) {
        const double t = double(i) / kRate;
        const double inEighth = std::fmod(t, eighth);
        const int step = int(t / eighth) % 8;
        const double note = track.bassHz * (step == 3 || step == 6 ? 1.5 : 1.0);
        const double swell = std::min(1.0, 0.35 + t / 40.0);
        const double bass = 0.3 * std::sin(2.0 * M_PI * note * t) * std::exp(-inEighth / 0.12) * swell;
        for (const std::vector<float>* side : {&drums.left, &drums.right}) {
            const double v = std::max(-1.0, std::min(1.0, 0.8 * ((*side)[size_t(i)] * swell + bass)));
            const qint16 sample = qToLittleEndian(qint16(std::lround(v * 32767.0)));
            pcm.append(reinterpret_cast<const char*>(&sample), 2);
        }
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + pcm.size());
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(2) << quint32(kRate) << quint32(kRate * 4) << quint16(4) << quint16(16);
    out.writeRawData("data", 4);
    out << quint32(pcm.size());
    out.writeRawData(pcm.constData(), pcm.size());
    file.close();
    // Tagged in the WAV file's own RIFF INFO list (INAM, IART, IPRD, IGNR, ICRD).
    TagLib::RIFF::WAV::File tagged(QFile::encodeName(path).constData(), false);
    if (!tagged.isValid())
        return false;
    TagLib::RIFF::Info::Tag* info = tagged.InfoTag();
    info->setArtist(track.artist);
    info->setTitle(track.title);
    info->setAlbum(track.album);
    info->setGenre(track.genre);
    info->setYear(unsigned(track.year));
    return tagged.save(TagLib::RIFF::WAV::File::Info);
}

/** Runs the event loop until done says so; false after the time is up. */
bool waitFor(const std::function<bool()>& done, int milliseconds = 120000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

/** Fails the staging with a message. */
int fail(const char* what)
{
    std::fprintf(stderr, "zorvane-screenstage: %s\n", what);
    return 1;
}

Property* property(StateMap* map, const QString& path)
{
    return map->getProperty(path.toUtf8().constData());
}

void toggle(StateMap* map, const QString& path, bool on)
{
    if (auto* trigger = qobject_cast<TwoStateTranslator*>(property(map, path)->translator()))
        trigger->toggle(on);
}

/** Selects the pane's row as a click does, with the pane holding the keyboard. */
void selectRows(QTreeView* pane, const QModelIndex& first, const QModelIndex& last)
{
    QApplication::setActiveWindow(pane->window());
    pane->setFocus(Qt::MouseFocusReason);
    pane->setCurrentIndex(first);
    pane->selectionModel()->select(QItemSelection(first, last),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    pane->scrollTo(first);
}

int stage(PellorApp& app)
{
    // The X server rests its pointer in the screen's middle, over the library's fields: their
    // hover would show a tool tip in the picture.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        QCursor::setPos(screen, screen->geometry().bottomRight());
    StateMap* map = app.host()->stateMap().get();
    PellorDeclarativeView* view = app.gui()->view();
    if (!waitFor([&] { return view->rootObject() != nullptr && app.gui()->scriptRoot()->pellorReady(); }))
        return fail("the skin did not load");
    auto* library = view->rootObject()->findChild<BrowserDeclarativeItem*>(QStringLiteral("library"));
    PellorBrowserController* browser = library != nullptr ? library->widgetBrowser() : nullptr;
    if (browser == nullptr)
        return fail("the skin has no library");
    toggle(map, QStringLiteral("/GUI/MaximizedBrowser"), true);
    if (!waitFor([&] { return browser->isVisible() && browser->width() > 100; }))
        return fail("the library did not show");

    // The folder, from the music root, into the database.
    PellorBrowserModel* locations = browser->browserModel();
    QTreeView* tree = browser->locationTreeView();
    const QModelIndex music = locations->indexForProviderType(QStringLiteral("/Music/"));
    tree->expand(music);
    QModelIndex folder;
    if (!waitFor([&] {
            for (int row = 0; row < locations->rowCount(music); ++row)
                if (locations->index(row, 0, music).data().toString() == kFolderName)
                    folder = locations->index(row, 0, music);
            return folder.isValid();
        }))
        return fail("the music root shows no folder of tracks");
    selectRows(tree, folder, folder);
    browser->addToDB(QString(DB_DATA_PROVIDER_TYPE), true);

    const QModelIndex database = locations->indexForProviderType(QString(DB_DATA_PROVIDER_TYPE));
    selectRows(tree, database, database);
    locations->itemClicked(database);
    PellorAudioDataTableModel* list = browser->audioDataModel();
    const int count = int(std::size(kStageTracks));
    if (!waitFor([&] { return list->rowCount() == count && !list->index(0, 1).data().toString().isEmpty(); }))
        return fail("the database shows no tracks");

    // Analysed, so the list has the tempi and the decks their grids.
    QTreeView* files = browser->fileListTreeView();
    selectRows(files, list->index(0, 0), list->index(count - 1, 0));
    browser->analyze(false, false);
    waitFor([&] {
        for (int row = 0; row < count; ++row)
            if (list->index(row, 4).data().toString().isEmpty())
                return false;
        return true;
    });

    // Two tracks on the decks, played for a moment: the waveforms stand a few bars in.
    const int shownDecks[] = {1, 3};
    for (int deck : shownDecks) {
        const QModelIndex row = list->index(deck == 1 ? 0 : 4, 0);
        selectRows(files, row, row);
        const QString loadPath = QStringLiteral("/Engine/Deck%1/Deck/LoadTrackToDeck").arg(deck);
        toggle(map, loadPath, true);
        toggle(map, loadPath, false);
    }
    const auto loaded = [&](int deck) {
        Translator* name = property(map, QStringLiteral("/Engine/Deck%1/Deck/TrackName").arg(deck))->translator();
        return name != nullptr && !name->string().isEmpty();
    };
    if (!waitFor([&] { return loaded(1) && loaded(3); }))
        return fail("the decks did not load");
    waitFor([] { return false; }, 3000);
    for (int deck : shownDecks)
        toggle(map, QStringLiteral("/Engine/Deck%1/Deck/Play").arg(deck), true);
    waitFor([] { return false; }, 9000);
    for (int deck : shownDecks)
        toggle(map, QStringLiteral("/Engine/Deck%1/Deck/Play").arg(deck), false);
    const QModelIndex shown = list->index(2, 0);
    selectRows(files, shown, shown);
    // The meters fall back before the picture.
    waitFor([] { return false; }, 2000);

    app.gui()->setWindowTitle(QLatin1String(kStagedTitle));
    std::printf("%s\n", kStagedTitle);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::MusicLocation) + QLatin1Char('/') + kFolderName;
    QDir().mkpath(folder);
    for (const StageTrack& track : kStageTracks)
        if (!writeStageTrack(folder + QLatin1Char('/') + QLatin1String(track.file), track))
            return fail("the tracks could not be written");

    qRegisterMetaType<Property*>("Property*");
    juce::initialiseJuce_GUI();
    auto* application = new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QCoreApplication::setOrganizationName(QStringLiteral("Brixel"));
    QCoreApplication::setApplicationName(QStringLiteral("Zorvane"));
    QCoreApplication::setApplicationVersion(Pellor::programVersion());
    Pellor::setGuiItemsRegistration(&Pellor::registerGuiQmlTypes);
    Pellor::setBrowserRegistration(&Pellor::registerBrowserQmlTypes);
    auto* app = new PellorApp;
    app->initialize();
    int result = stage(*app);
    if (result == 0)
        result = QApplication::exec();
    delete app;
    delete application;
    juce::shutdownJuce_GUI();
    return result;
}
