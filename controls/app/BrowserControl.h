#pragma once
// The library browser's remote-control keys and the values it shares with the music
// library, under "/Engine/Browser".
#include "controls/base/PellorNode.h"
#include "foundation/base/refptr.h"

#include <QString>
#include <QVector>

class SimpleFilter;
class StateMap;

/** The views of the browser that CurrentView names; the browser compares against them. */
extern const QString kBrowserControlNoFocus;
extern const QString kBrowserControlLocationView;
extern const QString kBrowserControlFileListView;
extern const QString kBrowserControlSearchField;
extern const QString kBrowserControlFilterField;

/**
    The node "/Engine/Browser": the commands a controller mapping or a key assignment
    presses to drive the library browser (move, jump, add, preview, create, rename,
    delete, analyse), the view that has the keyboard focus, the browser's saved layout,
    the search terms, and the progress values and busy counter that the browser and the
    music library report.

    The node only owns these properties; it reacts to none of them. The browser, the music
    library and the main window observe and write them. It also holds the four decks'
    load triggers, which the deck controls register later: the node is built first, so it
    fetches them by path and they exist, unset, until their owner registers them.

    Flags decide what survives a restart: the layout (HeaderState, SplitterState,
    LastCurrentLocationItem) is listed and unforced, so it comes back from the engine
    state; the commands, keys and CurrentView are listed but forced, so they are saved
    and yet start afresh ("Location" has the focus); progress, search terms and Busy are
    neither saved nor restored.

    Busy counts running background jobs, each raising it at its start and lowering it at
    its end, so it may go negative for a moment; the pass filter it carries refuses
    nothing.

    Threads: built on the main thread while the engine is built, without an engine link.
    Its properties are written afterwards from the GUI thread, controller threads and the
    browser's background jobs; the property tree's own locking covers that.
*/
class BrowserControl : public PellorNode
{
public:
    /** The node "Browser" under parent (not added to it), registering in map. */
    BrowserControl(PellorNode* parent, StateMap* map);
    ~BrowserControl() override;

protected:
    /** A one-shot command: observed, forced, listed. */
    Property* createTriggerProperty(const char* name);
    /** A relative move: observed, forced, listed. */
    Property* createDeltaActionProperty(const char* name);
    /** A switch reading "Off" or "On": observed, forced, listed. */
    Property* createKeyProperty(const char* name);

private:
    zem::refptr<Property> m_busy;
    zem::refptr<Property> m_currentView;
    zem::refptr<Property> m_moveToPreviousItem;
    zem::refptr<Property> m_moveToNextItem;
    zem::refptr<Property> m_currentItemShift;
    zem::refptr<Property> m_enter;
    zem::refptr<Property> m_selectAll;
    zem::refptr<Property> m_jumpToCrates;
    zem::refptr<Property> m_jumpToPlaylists;
    zem::refptr<Property> m_jumpToDatabase;
    zem::refptr<Property> m_jumpToFiles;
    zem::refptr<Property> m_addItemToCurrentCrate;
    zem::refptr<Property> m_addItemToCurrentPlaylist;
    zem::refptr<Property> m_trackPreview;
    zem::refptr<Property> m_create;
    zem::refptr<Property> m_createCrate;
    zem::refptr<Property> m_createPlaylist;
    zem::refptr<Property> m_rename;
    zem::refptr<Property> m_delete;
    zem::refptr<Property> m_analyseSong;
    zem::refptr<Property> m_refreshFileListView;
    zem::refptr<Property> m_switchToSnapshots;

    // The decks' load triggers, deck 1 first.
    QVector<zem::refptr<Property>> m_loadTrackToDeck;

    zem::refptr<Property> m_snapshotsPageVisible;
    zem::refptr<Property> m_headerState;
    zem::refptr<Property> m_splitterState;
    zem::refptr<Property> m_lastCurrentLocationItem;
    zem::refptr<Property> m_resetSearch;
    zem::refptr<Property> m_searchTerm;
    zem::refptr<Property> m_ignoreTerm;
    zem::refptr<Property> m_trackPreviewState;
    zem::refptr<Property> m_browserAnalyzeProgress;
    zem::refptr<Property> m_browserAnalyzeProgressInfo;
    zem::refptr<Property> m_browserAnalyzeCancel;
    zem::refptr<Property> m_browserAddingProgress;
    zem::refptr<Property> m_browserAddingProgressInfo;
    zem::refptr<Property> m_browserAddingProgressVisible;
    zem::refptr<Property> m_browserAddingCancel;

    zem::refptr<SimpleFilter> m_busyFilter;
};
