#pragma once
// What the item delegate needs of the widget browser that owns it.
#include <QModelIndex>
#include <QString>

class QAbstractItemModel;
class QTreeView;
class QWidget;

/**
    The browser as the item delegate sees it: its two panes and their models, the retained
    crate and playlist, and the song the analysis is working on. The browser controller
    implements it; every call is made on the GUI thread, and the views and models it hands
    out live as long as the delegate.
*/
class IBrowserDelegateHost
{
public:
    virtual ~IBrowserDelegateHost() = default;

    /** The browser's own widget: editors take its palette, the analysis bar its style. */
    virtual QWidget* browserWidget() const = 0;
    /** The location tree pane, or null while it does not exist. */
    virtual QTreeView* locationView() const = 0;
    /** The file list pane, or null while it does not exist. */
    virtual QTreeView* fileListView() const = 0;
    /** The model of the location tree. */
    virtual const QAbstractItemModel* locationModel() const = 0;
    /** The model of the file list. */
    virtual const QAbstractItemModel* fileListModel() const = 0;
    /** The crate whose songs stay at hand, invalid without one. */
    virtual QModelIndex retainedCrateIndex() const = 0;
    /** The playlist whose songs stay at hand, invalid without one. */
    virtual QModelIndex retainedPlaylistIndex() const = 0;
    /** The full path of the song being analysed, empty while none is. */
    virtual QString analysedSongPath() const = 0;
    /** How far that analysis is, in percent. */
    virtual float analysisProgress() const = 0;
};
