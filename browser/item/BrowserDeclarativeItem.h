#pragma once
// The skin's "Browser": the place in the QML scene where the widget browser is shown.
#include "app/keyboard/PellorKeyboardState.h"
#include "app/script/PellorScriptRoot.h"
#include "foundation/base/refptr.h"
#include "foundation/state/Property.h"
#include "foundation/state/StateChannel.h"

#include <QBasicTimer>
#include <QList>
#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QPoint>
#include <QPointer>
#include <QQuickItem>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QVector>

class MediaItem;
class PellorBrowserController;
class PellorFontProperty;
class PellorGUI;
class PellorDeclarativeView;
class QObjColorProperty;
class QTreeView;
class StateMap;

class BrowserDeclarativeItem;

/**
    Guards "/Engine/Browser/CurrentView" against a replace that names no pane or the file
    list while it is empty. Changes made through the list translator travel as modifies
    and pass: the item's empty-list check moves such a change away again.
*/
class BrowserCurrentViewFilter : public Property::Filter
{
public:
    explicit BrowserCurrentViewFilter(PellorBrowserController* browser);
    bool checkStateOperation(StateChannel::MessageType type, const State& state) override;

private:
    QPointer<PellorBrowserController> m_browser;
};

/**
    The QML type "Browser": an invisible item that hosts the widget browser. Once its
    component is complete it builds one PellorBrowserController, makes it a sibling of the
    main window's QML view and lays it exactly over its own rectangle, keeping position,
    size and visibility in step; it colours the widget from the skin's scheme, keeps the
    file-list columns and the splitter in "/Engine/Browser" properties, hands mouse input
    on the transparent snapshot page down to the QML scene, shows tool tips, and turns the
    "/Engine/Browser" triggers and the decks' load triggers into browser actions.

    Everything runs on the GUI thread; property notifications from other threads are
    re-posted there first.
*/
class BrowserDeclarativeItem : public QQuickItem, public Property::Observer, public IScriptBrowserItem
{
    Q_OBJECT
    Q_PROPERTY(QQuickItem* dragItem READ dragItem WRITE setDragItem)
    Q_PROPERTY(int snapShotPageWidth READ snapShotPageWidth NOTIFY snapShotPageWidthChanged)

public:
    /** The entries of "/Engine/Browser/CurrentView": which pane has the keyboard. */
    enum BrowserViewType
    {
        NoFocusView = 0,
        LocationView = 1,
        FileListView = 2,
        SearchFieldView = 3,
        FilterFieldView = 4
    };
    /** What "Create" (1), "CreateCrate" (2) and "CreatePlaylist" (3) make. */
    enum CreationType
    {
        CreateInCurrent = 1,
        CreateCrate = 2,
        CreatePlaylist = 3
    };
    /** One deck's load trigger and the track name it writes. */
    struct DeckInfo
    {
        int index = 0;
        zem::refptr<Property> trackName;
        zem::refptr<Property> loadTrackToDeck;
    };

    /** Steps that the cursor shift forgets when no further delta comes within this time. */
    static const int kShiftResetMs = 1000;

    explicit BrowserDeclarativeItem(QQuickItem* parent = nullptr);
    ~BrowserDeclarativeItem() override;
    BrowserDeclarativeItem(const BrowserDeclarativeItem&) = delete;
    BrowserDeclarativeItem& operator=(const BrowserDeclarativeItem&) = delete;

    /** The item's rectangle in the main QML view's coordinates, both corners inclusive; the
        null rectangle without a script root or while the widget or the view is not inside
        the main window. */
    QRect browserRect() const override;
    /** point of widget mapped through the main window into the QML view; (0, 0) while the
        view is not inside the main window. */
    QPoint mapFromWidgetToViewport(QWidget* widget, const QPoint& point) const;

    QQuickItem* dragItem() const { return m_dragItem; }
    void setDragItem(QQuickItem* item);
    int snapShotPageWidth() const { return m_snapShotPageWidth; }

    /** The widget browser, null before the component is complete and once it is gone. */
    PellorBrowserController* widgetBrowser() const { return m_browser; }
    /** The pane that has the keyboard as the item last followed it. */
    int currentViewIndex() const { return m_currentView; }
    /** The part of a cursor shift not yet moved. */
    float shiftAccumulator() const { return m_shiftAccumulator; }

    /** Any thread: a report from another thread reaches the GUI thread by a queued call (a
        fired trigger together with the value it fired with). */
    void stateChanged(Property* property) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void snapShotPageWidthChanged();

protected:
    void timerEvent(QTimerEvent* event) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void componentComplete() override;
    void geometryChanged(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private slots:
    void onStateChanged(Property* property);
    /** A trigger that fired on another thread, with the movement it carried. */
    void triggerFired(Property* property, float delta);
    void setupGeometry();
    void fontPropertyChanged();
    void skinColorChanged();
    void updateSkin();
    void saveBrowserHeaderState();
    void saveBrowserSplitterState();
    void browserDestroyed();
    void _viewItemEntered(const QModelIndex& index);
    void onSnapShotPageWidth(int width);

private:
    // Layout and skin.
    void attachProperties();
    QObjColorProperty* attachColorProperty(const QString& path);
    PellorFontProperty* attachFontProperty(const QString& path);
    void _updateSkinColors();
    void _updateSkinFonts();
    void tryLoadHeaderState(bool force);
    void tryLoadSplitterState(bool force);
    void tryLoadLastCurrentLocationItem(bool force);
    /** Checks the four readiness conditions; the first time they hold it tells the script
        root. True when the widget may be placed. */
    bool checkReady();
    /** checkReady(), placing the widget on the next turn when it passes. */
    void tryApplyBrowser();
    /** Places the widget again on the next turn, once every binding of the change that asked
        has been evaluated. */
    void placeSoon();
    QString _toolTipForIndex(QTreeView* view, const QModelIndex& index) const;
    PellorGUI* mainWindow() const;
    PellorDeclarativeView* qmlView() const;

    // Key actions.
    void attachTriggerProperties();
    /** Takes the property at path into target and the trigger list, then observes it (which
        reports a value it holds at once). */
    void attachProperty(const QString& path, zem::refptr<Property>& target);
    bool isTrigger(Property* property) const;
    /** Whether the trigger's current value fires it, and the movement of a delta. Any thread. */
    static bool readFiring(Property* property, float& delta);
    /** Runs the action of a fired trigger; delta is the movement of "CurrentItemShift". */
    void triggerKeyAction(Property* property, float delta);
    /** Follows a new current view: focus, keyboard state, the empty-list check. */
    void switchCurrentView(int index);
    void sendKeyToCurrentView(int key, bool withModifiers);
    Qt::KeyboardModifiers keyboardModifiers(bool withModifiers) const;
    int locateCurrentViewType() const;
    QTreeView* viewForType(int type) const;
    bool isInSnapshots() const;
    void toggleLocationItemExpanding(const QModelIndex& index);
    void jumpToLocationItem(const QString& providerType);
    void makeLocationCurrent(const QModelIndex& index, bool clearSelection);
    void addItemToCurrentCrateOrPlaylist(const QString& providerType);
    void toggleTrackPreview();
    void triggerCreation(CreationType type);
    MediaItem* mediaItemForCreationType(CreationType type) const;
    void triggerRenaming();
    void triggerDeletion();
    void triggerSongAnalyse();
    void triggerFileListViewRefresh();
    void switchToSnapshots();
    void shiftCurrentItem(float delta);
    void loadCurrentTrackToDeck(int deck);
    /** The file list's current row, or null. */
    MediaItem* currentFileListItem() const;
    /** The location tree's current node, or null. */
    MediaItem* currentLocationItem() const;

    QPointer<PellorBrowserController> m_browser;
    QPointer<QQuickItem> m_dragItem;
    QPointer<PellorScriptRoot> m_scriptRoot;
    zem::refptr<StateMap> m_stateMap;
    PellorKeyboardState m_keyboardState;

    zem::refptr<Property> m_headerState;
    zem::refptr<Property> m_splitterState;
    zem::refptr<Property> m_lastCurrentLocationItem;
    zem::refptr<Property> m_selectSkin;
    zem::refptr<Property> m_selectScheme;

    QVector<QObjColorProperty*> m_colors;
    PellorFontProperty* m_headerFont = nullptr;
    PellorFontProperty* m_browserFont = nullptr;
    QTimer m_skinTimer;

    double m_x = 0.0;
    double m_y = 0.0;
    double m_width = 0.0;
    double m_height = 0.0;

    bool m_skinApplied = false;
    bool m_headerStateLoaded = false;
    bool m_splitterStateLoaded = false;
    bool m_readyAnnounced = false;
    int m_snapShotPageWidth = 0;
    bool m_savingHeaderState = false;
    bool m_savingSplitterState = false;
    bool m_beingDestroyed = false;

    // Key actions.
    int m_currentView = 0;
    zem::refptr<Property> m_shift;
    zem::refptr<Property> m_currentViewProperty;
    zem::refptr<Property> m_trackPreviewPath;
    zem::refptr<Property> m_trackPreviewState;
    QVector<zem::refptr<Property>> m_triggers;
    QVector<DeckInfo> m_decks;
    QList<QPersistentModelIndex> m_snapshotReturnPath;
    float m_shiftAccumulator = 0.0f;
    QBasicTimer m_shiftResetTimer;
    QBasicTimer m_emptyListCheckTimer;
    QBasicTimer m_placeTimer;
    QMetaObject::Connection m_sceneWidthFollower;
    QMetaObject::Connection m_sceneHeightFollower;
    zem::refptr<BrowserCurrentViewFilter> m_currentViewFilter;
};
