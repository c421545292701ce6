#pragma once
// Names of the application-wide nodes under "/Engine" and of the folder locations, which
// the engine root, the controller layer, the library and the skins reach by path.
#include <string>

namespace controls {

/** The ids of the application nodes, each directly below the engine node "/Engine". */
constexpr const char* kLocationsNodeId = "Locations";
constexpr const char* kPreferencesNodeId = "Preferences";
constexpr const char* kBrowserNodeId = "Browser";
constexpr const char* kGigTimerNodeId = "GigTimer";
constexpr const char* kToolBarNodeId = "ToolBar";
constexpr const char* kSequencerNodeId = "Sequencer";

/** The folder of the locations: a location's path is this followed by its name. */
constexpr const char* kLocationsPath = "/Engine/Locations/";

/** The names of the locations (string properties holding a full path, unless noted). */
namespace location {
constexpr const char* kStatePath = "StatePath";
constexpr const char* kMetronomeSamplePath = "MetronomeSamplePath"; // a file
constexpr const char* kAssignmentPath = "AssignmentPath";
constexpr const char* kUserAssignmentPath = "UserAssignmentPath";
constexpr const char* kDatabasePath = "DatabasePath";
constexpr const char* kMIDITranslatorPath = "MIDITranslatorPath";
constexpr const char* kSnapshotPath = "SnapshotPath";
constexpr const char* kPlaylistPath = "PlaylistPath";
constexpr const char* kSkinPath = "SkinPath";
constexpr const char* kDeletedPlaylistPath = "DeletedPlaylistPath";
constexpr const char* kConstantsPath = "ConstantsPath"; // a file
constexpr const char* kTransitionsPath = "TransitionsPath";
constexpr const char* kLogPath = "LogPath";
constexpr const char* kEffectsPath = "EffectsPath";
constexpr const char* kITunesPath = "ITunesPath";
constexpr const char* kITunesFound = "ITunesFound"; // two-state
constexpr const char* kMusicPath = "MusicPath";
constexpr const char* kMusicFolderFound = "MusicFolderFound";       // two-state
constexpr const char* kVstHost32Executable = "VstHost32Executable"; // a file
constexpr const char* kVstHost64Executable = "VstHost64Executable"; // a file
} // namespace location

/** The full path of a location: "/Engine/Locations/<name>". */
inline std::string locationPropertyPath(const char* name)
{
    return std::string(kLocationsPath) + name;
}

/** The engine state file, in the folder of the location StatePath. */
constexpr const char* kEngineStateFileName = "PellorEngineState.xml";

} // namespace controls
