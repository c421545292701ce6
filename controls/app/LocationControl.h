#pragma once
// The folder locations: every folder and file the engine, the controller layer and the
// library need, published by name under "/Engine/Locations".
#include "controls/base/PellorNode.h"
#include "engine/api/EngineObserver.h"
#include "foundation/base/refptr.h"

#include <QDir>
#include <QString>

class StateMap;

/** The roots a location name is resolved against. */
class LocationBase
{
public:
    enum Locations
    {
        /** The folder the caller passes; a missing entry is looked up in the source tree
            when the program runs from a build tree. */
        ResourceLocation = 0,
        /** The user data folder; the sub-folder is created when missing. */
        UserLocation = 1,
        /** The global user data folder, here the same as the user data folder. */
        GlobalUserLocation = 2
    };
};

/**
    The node "/Engine/Locations": one string property per folder or file, holding its full
    path with "/" separators, plus two flags telling skins whether an iTunes library and
    the music folder exist.

    Readers never compute these paths: they call getLocation() or observe the property
    "/Engine/Locations/<name>" (names in controls/app/AppConstants.h).

    It is filled in two stages around the opening of the engine state file, which lies in
    one of the locations: initFirstStage() publishes the state and log folders;
    setBasePath() publishes the rest once the saved state is attached, so that the
    locations a user may choose (EffectsPath, PlaylistPath, MusicPath, ITunesPath and the
    plug-in hosts) take their saved values, while every other one is recomputed at each
    start.

    Roots: the user data folder (<generic data>/Brixel/Zorvane, created on first use), the
    resource folder <application folder>/../share/zorvane (the installed layout, mirrored
    by the build tree) and the system music folder.

    Threads: both stages run on the main thread while the engine is built; stateChanged()
    runs on whichever thread changed ITunesPath or MusicPath; getLocation() only reads
    through the map, on its caller's thread.
*/
class LocationControl : public PellorNode, public EngineObserver
{
public:
    /** The node "Locations" under parent (not added to it). Registers nothing. */
    LocationControl(PellorNode* parent, EngineListener* listener, StateMap* map);
    ~LocationControl() override;

    /** Publishes StatePath and LogPath, creating their folders. */
    void initFirstStage();
    /** Publishes every other location; applicationFolder holds the executables. */
    void setBasePath(QString applicationFolder);

    /** The location name as a folder (or file) path; a QDir on the empty path when no
        location of that name holds a text. */
    static QDir getLocation(StateMap* map, const char* name);

    /** Keeps ITunesFound and MusicFolderFound in step with ITunesPath and MusicPath. */
    void stateChanged(Property* property) override;

protected:
    /** The path of name below the root kind names (for ResourceLocation, below folder). */
    QString findPath(LocationBase::Locations kind, const QDir& folder, const QString& name);
    /** folder's entry name when it exists, else folder itself. */
    QString baseIfNotExists(const QDir& folder, const QString& name);
    /** Finds (and creates) the user data folders. */
    void initGlobalDirectories();

private:
    zem::refptr<Property> _registerString(const char* name, const std::string& initial, bool observe);
    zem::refptr<Property> _registerFlag(const char* name);
    /** Writes text through the location's translator; nothing is sent when it is unchanged. */
    static void _write(const zem::refptr<Property>& location, const QString& text);
    /** The text a location holds, empty when it holds none. */
    static QString _text(const zem::refptr<Property>& location);
    /** Sets flag to found unless it already says so. */
    static void _setFlag(const zem::refptr<Property>& flag, bool found);

    QString m_userDataFolder;
    QString m_globalUserDataFolder;
    QString m_applicationFolder;

    zem::refptr<Property> m_statePath;
    zem::refptr<Property> m_metronomeSamplePath;
    zem::refptr<Property> m_assignmentPath;
    zem::refptr<Property> m_userAssignmentPath;
    zem::refptr<Property> m_databasePath;
    zem::refptr<Property> m_midiTranslatorPath;
    zem::refptr<Property> m_snapshotPath;
    zem::refptr<Property> m_playlistPath;
    zem::refptr<Property> m_skinPath;
    zem::refptr<Property> m_deletedPlaylistPath;
    zem::refptr<Property> m_constantsPath;
    zem::refptr<Property> m_transitionsPath;
    zem::refptr<Property> m_logPath;
    zem::refptr<Property> m_effectsPath;
    zem::refptr<Property> m_iTunesPath;
    zem::refptr<Property> m_iTunesFound;
    zem::refptr<Property> m_musicPath;
    zem::refptr<Property> m_musicFolderFound;
    zem::refptr<Property> m_vstHost32Executable;
    zem::refptr<Property> m_vstHost64Executable;
};
