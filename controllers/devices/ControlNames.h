#pragma once
// The names a DJ reads for the controls keys and controllers are bound to.
#include <QString>

class StateMap;

namespace ControlNames {

/**
    A readable name for the control whose property is at path, as the skin's buttons call
    it: "/Engine/Deck1/Deck/Play" is "Deck A Play", "/Engine/Deck2/Mixer/EqHigh" "Deck B Eq
    High", "/Engine/Master/Crossfader" "Crossfader", "/Engine/Browser/CurrentView" "Library
    Current View". A snapshot's switch ("/Engine/Snapshots/List/<id>/Active") is named by its
    place in the snapshot list and its own name, "Snapshot 4" or "Snapshot 4 Intro", and is "a
    deleted snapshot" once the list no longer holds it ("a snapshot" without a map). Empty for
    an empty path. Reads the map's properties; any thread that may read them.
*/
QString of(StateMap* map, const QString& path);

} // namespace ControlNames
