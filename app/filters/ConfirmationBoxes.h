#pragma once
// What the confirmation filters share: their boxes and their reads of the properties they keep.
#include "app/dialogs/MessageBoxButton.h"
#include "foundation/base/refptr.h"

#include <QList>
#include <QString>

class PellorScriptRoot;
class Property;
class QObject;
class StateMap;

namespace ConfirmationBoxes {

/** "Yes" (1) on Y, Enter and Return; "No" (0) on N and Escape. */
QList<MessageBoxButton> yesNo();
/** "Close" (1) on C, Enter and Return. */
QList<MessageBoxButton> close();
/** An exclusive "Warning" box of the skin's "MessageBox.qml" saying message (translated in the
    main window's context); null when none can be shown now. GUI thread. */
QObject* warn(PellorScriptRoot* root, const char* message, const QList<MessageBoxButton>& buttons);

} // namespace ConfirmationBoxes

/**
    Reads of the properties a filter keeps, any thread. A property that has no translator yet,
    or one of another kind, reads as unknown, and the filters let their change pass then: a
    question nobody can answer correctly is worse than none.
*/
namespace KeptProperty {

/** "/Engine/Deck<n>/Deck/" + name for deck index deck (0 gives deck 1). */
QString deckPath(int deck, const char* name);
/** The property at path, created when missing. */
zem::refptr<Property> find(StateMap* map, const QString& path);

/** 1 on, 0 off, -1 unknown (no switch). */
int onState(const zem::refptr<Property>& property);
/** The text of a text value; false when unknown. */
bool text(const zem::refptr<Property>& property, QString* out);
/** The current index of a list; -1 when unknown or the list has none. */
int listIndex(const zem::refptr<Property>& property);

} // namespace KeptProperty

/** The entries of the deck-playing preference, by index. */
namespace WarnDeckPlaying {
constexpr const char* kPath = "/Engine/Preferences/WarnDeckPlaying";
constexpr int Ask = 0;
constexpr int Enable = 1;
constexpr int Disable = 2;
/** The decision for a change that would ask: 2 ask, 0 refuse, 1 pass. */
int decide(const zem::refptr<Property>& preference);
} // namespace WarnDeckPlaying
