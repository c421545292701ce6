/*
 * Works out where the program's folders and files lie and publishes the paths as properties.
 * initFirstStage() must come first: it finds the user data folder that findPath() builds on, then
 * publishes the state and log folders. setBasePath() registers the remaining locations and fills
 * them, overwriting some and leaving others alone when they already hold a text. After that
 * stateChanged() follows the iTunes and music paths and sets the two found flags, while
 * getLocation() lets code without the node read a path through the map.
 */
#include "controls/app/LocationControl.h"

#include "controls/app/AppConstants.h"
#include "controls/base/ControlStates.h"
#include "controls/base/ControlsLog.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "foundation/utils/PellorUtils.h"

#include <QFile>
#include <QStandardPaths>

namespace {

// The resource folder relative to the folder of the executables, as installed and as the
// build tree mirrors it.
const char* const kResourceFolderFromApplication = "/../share/zorvane/";
// A resource the build has not copied yet is taken from the source tree: the build
// folder sits in the source folder, so <source>/<build>/share/zorvane is three levels
// below <source>, whose resources/ holds the originals.
constexpr int kLevelsUpToSourceTree = 3;
const char* const kSourceTreeResources = "resources";
const char* const kITunesLibraryFile = "/iTunes Music Library.xml";

} // namespace

LocationControl::LocationControl(PellorNode* parent, EngineListener* listener, StateMap* map)
    : PellorNode(parent, controls::kLocationsNodeId, map, listener)
{
}

LocationControl::~LocationControl() = default;

void LocationControl::initGlobalDirectories()
{
    // findPath() resolves both user kinds against these two folders, so it must not be called for
    // them before this has run.
    m_userDataFolder = Pellor::Utils::userAppFolder(QStringLiteral("Zorvane"));
    m_globalUserDataFolder = m_userDataFolder;
    qCDebug(lcControls) << "Userdata Folder:" << m_userDataFolder;
    qCDebug(lcControls) << "Global Userdata Folder:" << m_globalUserDataFolder;
}

QString LocationControl::findPath(LocationBase::Locations kind, const QDir& folder, const QString& name)
{
    // The user kinds ignore folder and create what is missing. mkdir() makes one level only, so a
    // nested name needs an existing parent here, while the resource branch also takes a file such
    // as "MetronomeSamples/Tiny.wav".
    if (kind != LocationBase::ResourceLocation) {
        QDir dir(kind == LocationBase::GlobalUserLocation ? m_globalUserDataFolder : m_userDataFolder);
        if (!name.isEmpty() && !dir.exists(name) && !dir.mkdir(name))
            qCCritical(lcControls, "Could not create %s/%s!", dir.path().toUtf8().constData(),
                       name.toUtf8().constData());
        // An empty name, or a folder that could not be made, leaves dir where it is.
        dir.cd(name);
        return dir.path();
    }

    if (folder.exists(name))
        return folder.filePath(name);
    // From /src/build/share/zorvane three steps up reach /src, and the entry is then sought in
    // /src/resources.
    QDir sources(folder);
    for (int level = 0; level < kLevelsUpToSourceTree; ++level)
        sources.cdUp();
    if (sources.cd(QLatin1String(kSourceTreeResources)) && sources.exists(name)) {
        qCDebug(lcControls) << "Remapped:" << folder.filePath(name) << "to" << sources.filePath(name);
        return sources.filePath(name);
    }
    // The reader finds nothing there, but the path says where it looked.
    return folder.filePath(name);
}

QString LocationControl::baseIfNotExists(const QDir& folder, const QString& name)
{
    // Unlike findPath(), this does not try the source tree: without "MIDITranslators" the result
    // is the resource folder itself.
    if (folder.exists(name))
        return folder.filePath(name);
    qCDebug(lcControls) << "Remapped:" << folder.filePath(name) << "to" << folder.path();
    return folder.path();
}

zem::refptr<Property> LocationControl::_registerString(const char* name, const std::string& initial, bool observe)
{
    // Unforced and listed, so a saved text can take the place of initial; setBasePath() relies on
    // this where it tests for an empty text.
    return registerProperty(name, StringTranslator::createInitialState(initial, false), observe, controls::kUnforced,
                            controls::kListed);
}

zem::refptr<Property> LocationControl::_registerFlag(const char* name)
{
    // Forced, so a flag starts at "No" instead of taking a saved answer about a folder that may
    // since have gone.
    return registerProperty(name, TwoStateTranslator::createInitialState(false, false, "No", "Yes"),
                            controls::kObserved, controls::kForced, controls::kListed);
}

void LocationControl::_write(const zem::refptr<Property>& location, const QString& text)
{
    // The local reference keeps the translator alive during the call. A location not yet
    // registered is null and its text is silently dropped, so registration must come before
    // writing.
    const zem::refptr<Translator> translator(location ? location->translator() : nullptr);
    if (auto* string = dynamic_cast<StringTranslator*>(translator.get()))
        string->setString(text);
}

// No property, no string translator and no text all read as empty, which setBasePath() takes as
// nothing chosen.
QString LocationControl::_text(const zem::refptr<Property>& location)
{
    const zem::refptr<Translator> translator(location ? location->translator() : nullptr);
    auto* string = dynamic_cast<StringTranslator*>(translator.get());
    return string != nullptr ? string->string() : QString();
}

// A null flag is skipped: ITunesPath and MusicPath register before their flags, so a change could
// be heard in between.
void LocationControl::_setFlag(const zem::refptr<Property>& flag, bool found)
{
    const zem::refptr<Translator> translator(flag ? flag->translator() : nullptr);
    auto* twoState = dynamic_cast<TwoStateTranslator*>(translator.get());
    if (twoState != nullptr && twoState->state() != found)
        twoState->toggle(found);
}

void LocationControl::initFirstStage()
{
    using namespace controls::location;
    // Must precede the findPath() calls below, which would otherwise resolve against empty paths.
    initGlobalDirectories();
    // The state folder is where the saved state comes from, so it is never saved itself.
    m_statePath = registerProperty(kStatePath, StringTranslator::createInitialState("", false), controls::kNotObserved,
                                   controls::kUnforced, controls::kNotListed);
    m_logPath = _registerString(kLogPath, "", false);
    _write(m_statePath, findPath(LocationBase::UserLocation, QDir(QString()), QStringLiteral("State")));
    _write(m_logPath, findPath(LocationBase::UserLocation, QDir(QString()), QStringLiteral("Logs")));
}

void LocationControl::setBasePath(QString applicationFolder)
{
    using namespace controls::location;
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);

    // The registration order is the order of the node's children list.
    m_skinPath = _registerString(kSkinPath, "", false);
    m_userAssignmentPath = _registerString(kUserAssignmentPath, "", false);
    m_snapshotPath = _registerString(kSnapshotPath, "", false);
    m_playlistPath = _registerString(kPlaylistPath, "", false);
    m_deletedPlaylistPath = _registerString(kDeletedPlaylistPath, "", false);
    m_databasePath = _registerString(kDatabasePath, "", false);
    m_assignmentPath = _registerString(kAssignmentPath, "", false);
    m_metronomeSamplePath = _registerString(kMetronomeSamplePath, "", false);
    m_midiTranslatorPath = _registerString(kMIDITranslatorPath, "", false);
    m_constantsPath = _registerString(kConstantsPath, "", false);
    m_transitionsPath = _registerString(kTransitionsPath, "", false);
    // This path and MusicPath start from the system music folder, not empty, and are observed so
    // that a change updates their flags.
    m_iTunesPath = _registerString(kITunesPath,
                                   (music + QDir::toNativeSeparators(QStringLiteral("/iTunes/"))).toStdString(), true);
    m_iTunesFound = _registerFlag(kITunesFound);
    m_musicPath = _registerString(kMusicPath, music.toStdString(), true);
    m_musicFolderFound = _registerFlag(kMusicFolderFound);
    m_effectsPath = _registerString(kEffectsPath, "", false);
    m_vstHost32Executable = _registerString(kVstHost32Executable, "", false);
    m_vstHost64Executable = _registerString(kVstHost64Executable, "", false);

    m_applicationFolder = applicationFolder;
    // cleanPath() folds the ".." without touching the disk: /src/build/bin leads to
    // /src/build/share/zorvane, the form findPath() climbs from.
    const QDir resources(QDir::cleanPath(applicationFolder + QLatin1String(kResourceFolderFromApplication)));

    // From here to DatabasePath the texts are written without a test, so a value saved at an
    // earlier start is replaced and the paths follow a moved program.
    _write(m_assignmentPath, findPath(LocationBase::ResourceLocation, resources, QStringLiteral("AssignmentFiles")));
    _write(m_metronomeSamplePath,
           findPath(LocationBase::ResourceLocation, resources, QStringLiteral("MetronomeSamples/Tiny.wav")));
    _write(m_constantsPath,
           findPath(LocationBase::ResourceLocation, resources, QStringLiteral("Constants/Constants.txt")));
    _write(m_transitionsPath, findPath(LocationBase::ResourceLocation, resources, QStringLiteral("Transitions")));
    _write(m_midiTranslatorPath, baseIfNotExists(resources, QStringLiteral("MIDITranslators")));
    _write(m_skinPath, findPath(LocationBase::UserLocation, resources, QStringLiteral("Skins")));
    _write(m_userAssignmentPath,
           findPath(LocationBase::UserLocation, resources, QStringLiteral("UserAssignmentFiles")));
    _write(m_snapshotPath, findPath(LocationBase::UserLocation, resources, QStringLiteral("Snapshots")));
    _write(m_deletedPlaylistPath, findPath(LocationBase::UserLocation, resources, QStringLiteral("DeletedPlaylists")));
    // The empty name gives the user data folder itself.
    _write(m_databasePath, findPath(LocationBase::UserLocation, resources, QString()));

    // The user may have chosen these; a saved choice stands.
    if (_text(m_effectsPath).isEmpty())
        _write(m_effectsPath, findPath(LocationBase::UserLocation, resources, QStringLiteral("Effects")));
    if (_text(m_playlistPath).isEmpty())
        _write(m_playlistPath, findPath(LocationBase::UserLocation, resources, QStringLiteral("Playlists")));
    // The default lies beside the executables and is not checked for existence. A choice saved as
    // empty text brings it back at the next start.
    if (_text(m_vstHost32Executable).isEmpty())
        _write(m_vstHost32Executable, m_applicationFolder + QDir::separator() + QStringLiteral("PellorVstHost32"));
    if (_text(m_vstHost64Executable).isEmpty())
        _write(m_vstHost64Executable, m_applicationFolder + QDir::separator() + QStringLiteral("PellorVstHost64"));
}

QDir LocationControl::getLocation(StateMap* map, const char* name)
{
    // Qt takes an empty path as the working directory, so a null argument or an unknown name
    // yields a QDir on ".", not an invalid one.
    if (map == nullptr || name == nullptr)
        return QDir(QString());
    Property* property = map->getProperty(controls::locationPropertyPath(name).c_str());
    // A name nobody registered has no translator, and a flag holds no path.
    const zem::refptr<Translator> translator(property->translator());
    auto* string = dynamic_cast<StringTranslator*>(translator.get());
    return QDir(string != nullptr ? string->string() : QString());
}

void LocationControl::stateChanged(Property* property)
{
    // While a location registers, the node does not hold it yet: nothing to compare with.
    if (property == nullptr)
        return;
    // The member is null until setBasePath() assigns it, so a null property would match here
    // without the test above.
    if (property == m_iTunesPath.get()) {
        const QString folder = _text(m_iTunesPath);
        qCDebug(lcControls) << "ITunesPath" << QDir::cleanPath(folder + QLatin1String(kITunesLibraryFile));
        // Looks for the library file, so an iTunes folder without it counts as not found. The
        // default folder ends in a slash, and the doubled one does not disturb the lookup.
        _setFlag(m_iTunesFound, QFile::exists(folder + QLatin1String(kITunesLibraryFile)));
    } else if (property == m_musicPath.get()) {
        const zem::refptr<Translator> translator(property->translator());
        auto* string = dynamic_cast<StringTranslator*>(translator.get());
        // The flags are observed too, but their changes match neither branch, so this write starts
        // no loop.
        _setFlag(m_musicFolderFound, string != nullptr && string->pathExists());
    }
}
