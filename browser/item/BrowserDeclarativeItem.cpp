/*
 * Lays a QWidget browser, made of a location tree and a file list, over the rectangle of a Qt
 * Quick item and keeps the two in step. componentComplete builds the widget and attachProperties
 * binds it to the state map, whose reports enter through stateChanged and are handled by
 * onStateChanged on the item's own thread. The widget is placed once checkReady has seen the skin
 * applied, both layouts loaded and a size given; each of those steps tries the placement again.
 * Layout changes made by the user travel the other way, from widget signals into the properties,
 * with flags that keep a save from being loaded back.
 */
#include "browser/item/BrowserDeclarativeItem.h"

#include "app/gui/PellorGUI.h"
#include "app/qml/PellorFontProperty.h"
#include "app/qml/QObjColorProperty.h"
#include "app/style/PellorStyle.h"
#include "app/view/PellorDeclarativeView.h"
#include "browser/controller/PellorBrowserController.h"
#include "browser/filelist/PellorAudioDataTableModel.h"
#include "browser/tree/PellorBrowserModel.h"
#include "browser/view/PellorTreeView.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/ByteArrayTranslator.h"
#include "foundation/translators/DeltaActionTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "library/items/Folder.h"
#include "library/items/MediaItem.h"
#include "library/items/Song.h"
#include "library/providers/IDataProvider.h"

#include <QApplication>
#include <QDebug>
#include <QHeaderView>
#include <QMenu>
#include <QQuickWindow>
#include <QMouseEvent>
#include <QQmlContext>
#include <QScrollBar>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>

namespace {

// The scheme colours, in the order they are attached; the numbers name them below.
const char* const kBrowserItemColorPaths[] = {
    "/Scheme/Font/Light",                 // 1
    "/Scheme/Browser/Text",               // 2
    "/Scheme/Browser/InvalidText",        // 3
    "/Scheme/Browser/PlayedText",         // 4
    "/Scheme/Browser/SelectedHeaderText", // 5
    "/Scheme/Browser/HighlightedText",    // 6
    "/Scheme/ScrollBar/Background",       // 7
    "/Scheme/ScrollBar/Handle",           // 8
    "/Scheme/Background",                 // 9
    "/Scheme/Browser/RowColorEven",       // 10
    "/Scheme/Browser/RowColorOdd",        // 11
    "/Scheme/Highlight",                  // 12
    "/Scheme/Browser/InactiveHighlight",  // 13
    "/Scheme/Browser/HeaderText",         // 14
    "/Scheme/Browser/HeaderDot",          // 15
    "/Scheme/Browser/HeadlineBackground", // 16
};
// 16 for the table above. _updateSkinColors compares it with the number of attached colours, so a
// path added to or removed from the table needs no second edit here, but the numbers used there
// must still fit the order.
constexpr int kBrowserItemColorCount = int(sizeof(kBrowserItemColorPaths) / sizeof(kBrowserItemColorPaths[0]));

// File-list column widths when no stored layout restores them; the rest keep the header's.
struct BrowserItemDefaultWidth
{
    // The header's logical section number, which stays the same when the user drags columns into
    // another order.
    int column;
    int width;
};
// Columns 6, 8, 9, 10 and 14 are left out on purpose of the rule above: tryLoadHeaderState does
// not touch their width.
constexpr BrowserItemDefaultWidth kBrowserItemDefaultWidths[] = {
    {0, 160}, {1, 160}, {2, 160}, {3, 64}, {4, 48}, {5, 40}, {7, 80}, {11, 40}, {12, 80}, {13, 40}, {15, 160},
};
// The two pane sizes go to QSplitter::setSizes, which shares out the real width in their
// proportion: 220 of 1280 gives the location pane about 17 percent.
constexpr int kBrowserItemDefaultLocationPane = 220;
constexpr int kBrowserItemDefaultFileListPane = 1060;
// In this column the tool tip shows the song's custom1 text, when there is one, in place of its
// path.
constexpr int kBrowserItemCommentColumn = 8;

// Null when there is no property, when it has no translator yet, or when the translator is of
// another kind. The callers treat the three alike: there is nothing to load from or save to.
ByteArrayTranslator* browserItemBytes(const zem::refptr<Property>& property)
{
    return property ? dynamic_cast<ByteArrayTranslator*>(property->translator()) : nullptr;
}

// Qt does not hand a style set on a widget down to its children, so each descendant gets it by
// itself; findChildren searches the whole subtree. Widgets created later are not covered, and
// setStyle does not take ownership of the style.
void browserItemStyleTree(QWidget* widget, QStyle* style)
{
    widget->setStyle(style);
    for (QWidget* child : widget->findChildren<QWidget*>())
        child->setStyle(style);
}

} // namespace

BrowserCurrentViewFilter::BrowserCurrentViewFilter(PellorBrowserController* browser)
    : m_browser(browser)
{
}

// Decides whether the current view may change to the index a state carries. Returning false
// refuses the change. A direct replace is checked against the index range and the file list's row
// count; a modify passes, and so does the replace that follows from it.
bool BrowserCurrentViewFilter::checkStateOperation(StateChannel::MessageType type, const State& state)
{
    // A modify (a change through the list translator) passes; the property then applies its
    // folded value as a replace on the same thread, which must pass as well.
    thread_local const BrowserCurrentViewFilter* foldingFilter = nullptr;
    // Read only while foldingFilter equals this, and the two are set together, so the -1 is never
    // compared. Both are per thread, so a replace from another thread cannot use up the pass.
    thread_local int foldingIndex = -1;
    if (type == StateChannel::Modify) {
        Property* target = property();
        Translator* translator = target != nullptr ? target->translator() : nullptr;
        if (translator != nullptr) {
            foldingFilter = this;
            // The fold is computed here in advance to recognise the replace it leads to. With an
            // empty file list, a modify that folds to FileListView is let through, and the replace
            // with that same index passes too, while a direct replace to FileListView is refused.
            foldingIndex = StringListTranslator::currentIndexFromState(translator->modifyState(target->state(), state));
        }
        return true;
    }
    if (type != StateChannel::Replace)
        return true;
    const int index = StringListTranslator::currentIndexFromState(state);
    // The pass is good for one replace: it is cleared before the comparison, so a replace with a
    // different index loses it as well and goes through the ordinary checks below.
    if (foldingFilter == this) {
        foldingFilter = nullptr;
        if (index == foldingIndex)
            return true;
    }
    // FilterFieldView is the highest index accepted; a negative index is refused too.
    if (index > BrowserDeclarativeItem::FilterFieldView || index < 0)
        return false;
    // The file list can be chosen only while it has rows. Without a browser or a model it counts
    // as empty.
    if (index == BrowserDeclarativeItem::FileListView) {
        PellorAudioDataTableModel* list = m_browser ? m_browser->audioDataModel() : nullptr;
        return list != nullptr && list->rowCount() > 0;
    }
    return true;
}

BrowserDeclarativeItem::BrowserDeclarativeItem(QQuickItem* parent)
    : QQuickItem(parent)
{
    // The queued calls in stateChanged carry a Property* argument, and Qt can store an argument
    // for a queued call only when its type is registered under the name used there.
    qRegisterMetaType<Property*>("Property*");
    // A skin change reports many colours and fonts one after the other. Each report restarts this
    // zero-interval timer, so updateSkin runs once, after the event loop gets control again,
    // rather than once per colour.
    m_skinTimer.setSingleShot(true);
    m_skinTimer.setInterval(0);
    connect(&m_skinTimer, &QTimer::timeout, this, &BrowserDeclarativeItem::updateSkin);
}

BrowserDeclarativeItem::~BrowserDeclarativeItem()
{
    // Set first: the writes below can report back to this item, and onStateChanged, triggerFired
    // and eventFilter do nothing from here on.
    m_beingDestroyed = true;
    if (m_browser) {
        // Saved here, while the header still exists: nothing saves from a dying header.
        saveBrowserHeaderState();
        auto* last = m_lastCurrentLocationItem
            ? dynamic_cast<StringTranslator*>(m_lastCurrentLocationItem->translator())
            : nullptr;
        // A current location without a folder leaves the stored path as it was.
        MediaItem* current = currentLocationItem();
        if (last != nullptr && current != nullptr && current->folder())
            last->setString(current->folder()->path());
    }
    // The filter reads the browser's file list model, so it is taken off the property before the
    // browser is deleted.
    if (m_currentViewFilter) {
        if (m_currentViewProperty)
            m_currentViewProperty->removeFilter(m_currentViewFilter.get());
        m_currentViewFilter = nullptr;
    }
    // The main window is normally the widget's parent. If the window went first, browserDestroyed
    // has already cleared the pointer and this deletes null.
    delete m_browser.data();
    // Another item may have registered itself since; only this item's own registration is
    // withdrawn.
    if (m_scriptRoot && m_scriptRoot->browser() == this)
        m_scriptRoot->unregisterBrowser();
    m_skinTimer.stop();
    m_shiftResetTimer.stop();
    m_emptyListCheckTimer.stop();

    // Collected before the members below are cleared. The list holds its own references, so each
    // property stays alive while the observer is removed, and none is left pointing at a destroyed
    // item.
    const std::vector<zem::refptr<Property>> observed = observedProperties();
    for (const zem::refptr<Property>& property : observed)
        property->removeObserver(this);
    m_triggers.clear();
    m_decks.clear();
    m_headerState = nullptr;
    m_splitterState = nullptr;
    m_lastCurrentLocationItem = nullptr;
    m_selectSkin = nullptr;
    m_selectScheme = nullptr;
    m_shift = nullptr;
    m_currentViewProperty = nullptr;
    m_trackPreviewPath = nullptr;
    m_trackPreviewState = nullptr;
}

// ---------------------------------------------------------------------------------------
// Building

void BrowserDeclarativeItem::componentComplete()
{
    // The script root comes from the QML context property "Pellor". When that is absent or of
    // another type, the cast gives null, and with no root no state map is fetched here.
    if (QQmlContext* context = qmlContext(this)) {
        const QVariant pellor = context->contextProperty(QStringLiteral("Pellor"));
        m_scriptRoot = qobject_cast<PellorScriptRoot*>(pellor.value<QObject*>());
    }
    if (m_scriptRoot) {
        m_keyboardState = PellorKeyboardState::create(QStringLiteral("All"), m_scriptRoot);
        m_stateMap = m_scriptRoot->stateMap();
        m_scriptRoot->registerBrowser(this);
    }

    // The widget browser lives on the state map: without one there is nothing to show.
    if (!m_stateMap) {
        qWarning() << "GUI(Browser):" << Q_FUNC_INFO << "no state map: the browser is not built";
        QQuickItem::componentComplete();
        return;
    }
    m_browser = new PellorBrowserController(m_scriptRoot, nullptr, m_scriptRoot, nullptr);
    PellorTreeView* locations = m_browser->locationTreeView();
    PellorTreeView* files = m_browser->fileListTreeView();
    QHeaderView* header = files->header();

    connect(m_browser, &QSplitter::splitterMoved, this, &BrowserDeclarativeItem::saveBrowserSplitterState);
    connect(m_browser, &PellorBrowserController::fileListSectionVisibilityChanged, this,
            &BrowserDeclarativeItem::saveBrowserHeaderState);
    // Connected before attachProperties loads the layout, so default widths set during that load
    // arrive here as sectionResized and are stored at once.
    connect(header, &QHeaderView::sectionResized, this, &BrowserDeclarativeItem::saveBrowserHeaderState);
    connect(header, &QHeaderView::sectionClicked, this, &BrowserDeclarativeItem::saveBrowserHeaderState);
    // Not the header's destroyed(): a dying header has no state to read; the destructor
    // saves first.
    connect(files, &PellorTreeView::shiftDoubleClicked, this, &BrowserDeclarativeItem::saveBrowserHeaderState,
            Qt::QueuedConnection);
    connect(locations, &PellorTreeView::shiftDoubleClicked, this, &BrowserDeclarativeItem::saveBrowserHeaderState,
            Qt::QueuedConnection);
    connect(m_browser, &PellorBrowserController::snapShotPageWidth, this, &BrowserDeclarativeItem::onSnapShotPageWidth);
    // Lets the later null checks on m_browser hold when the widget is deleted by its parent window
    // and not by this item.
    connect(m_browser, &QObject::destroyed, this, &BrowserDeclarativeItem::browserDestroyed);

    // eventFilter uses the trees' focus events to follow the current view, and the snapshot page's
    // mouse, wheel and show events to serve the QML view beneath.
    locations->installEventFilter(this);
    files->installEventFilter(this);
    if (QWidget* page = m_browser->snapshotPage())
        page->installEventFilter(this);

    // Hovering a row names it in the skin's tool tip.
    locations->setMouseTracking(true);
    files->setMouseTracking(true);
    // QAbstractItemView emits entered() for plain hovering only with mouse tracking on, hence the
    // two calls before this.
    connect(locations, &QAbstractItemView::entered, this, &BrowserDeclarativeItem::_viewItemEntered);
    connect(files, &QAbstractItemView::entered, this, &BrowserDeclarativeItem::_viewItemEntered);

    // Needs the browser in place: without it the header and splitter loads return early and never
    // mark their layouts as loaded, so checkReady would stay false.
    attachProperties();
    m_currentView = locateCurrentViewType();

    if (m_scriptRoot) {
        if (m_currentViewProperty) {
            m_currentViewFilter = new BrowserCurrentViewFilter(m_browser);
            m_currentViewProperty->addFilter(m_currentViewFilter.get());
        }
        if (PellorGUI* window = mainWindow()) {
            // The parent is set before show(), since a widget without a parent would open as a
            // window of its own.
            m_browser->setParent(window);
            if (PellorStyle* style = window->pellorStyle())
                browserItemStyleTree(m_browser, style);
            // A single pixel just outside the window's top left corner, so nothing of the browser
            // is seen until setupGeometry gives it its real place.
            m_browser->setGeometry(QRect(-1, -1, 1, 1));
            m_browser->show();
            m_browser->setVisible(isVisible());
        }
    }

    // The first skin pass is queued like any later one. Until it has run, checkReady returns false
    // and the browser stays at its one-pixel place.
    m_skinTimer.start();
    QQuickItem::componentComplete();
}

void BrowserDeclarativeItem::attachProperties()
{
    if (!m_stateMap)
        return;
    attachTriggerProperties();

    m_headerState = m_stateMap->getProperty("/Engine/Browser/HeaderState");
    m_headerState->addObserver(this);
    // Not forced: while the property has no byte array translator yet, the layout is left
    // unloaded. The observer added just before brings the later report, which loads with force.
    tryLoadHeaderState(false);

    m_splitterState = m_stateMap->getProperty("/Engine/Browser/SplitterState");
    m_splitterState->addObserver(this);
    tryLoadSplitterState(false);

    m_lastCurrentLocationItem = m_stateMap->getProperty("/Engine/Browser/LastCurrentLocationItem");
    m_lastCurrentLocationItem->addObserver(this);

    m_trackPreviewPath = m_stateMap->getProperty("/Engine/Master/TrackPreviewPath");
    m_trackPreviewState = m_stateMap->getProperty("/Engine/Browser/TrackPreviewState");

    m_selectSkin = m_stateMap->getProperty("/GUI/SelectSkin");
    m_selectSkin->addObserver(this);
    m_selectScheme = m_stateMap->getProperty("/GUI/SelectScheme");
    m_selectScheme->addObserver(this);

    // Each path adds one entry, a null one included, so that entry number - 1 always belongs to
    // the number noted in the table.
    for (const char* path : kBrowserItemColorPaths)
        m_colors.append(attachColorProperty(QString::fromLatin1(path)));
    m_headerFont = attachFontProperty(QStringLiteral("/Scheme/Browser/Fonts/HeaderView"));
    m_browserFont = attachFontProperty(QStringLiteral("/Scheme/Browser/Fonts/Browser"));
}

// Fetches the colour and has its changes restart the skin timer. The result may be null, without a
// script root or when the root returns none; the readers test for that.
QObjColorProperty* BrowserDeclarativeItem::attachColorProperty(const QString& path)
{
    QObjColorProperty* color = m_scriptRoot ? m_scriptRoot->getColorProperty(path) : nullptr;
    if (color != nullptr)
        connect(color, &QObjColorProperty::colorChanged, this, &BrowserDeclarativeItem::skinColorChanged);
    return color;
}

PellorFontProperty* BrowserDeclarativeItem::attachFontProperty(const QString& path)
{
    PellorFontProperty* font = m_scriptRoot ? m_scriptRoot->getPlatformFontProperty(path) : nullptr;
    if (font != nullptr)
        connect(font, &PellorFontProperty::fontChanged, this, &BrowserDeclarativeItem::fontPropertyChanged);
    return font;
}

PellorGUI* BrowserDeclarativeItem::mainWindow() const
{
    return m_scriptRoot ? m_scriptRoot->gui() : nullptr;
}

PellorDeclarativeView* BrowserDeclarativeItem::qmlView() const
{
    PellorGUI* window = mainWindow();
    return window != nullptr ? window->view() : nullptr;
}

// ---------------------------------------------------------------------------------------
// Property reports

bool BrowserDeclarativeItem::isTrigger(Property* property) const
{
    return std::any_of(m_triggers.cbegin(), m_triggers.cend(),
                       [property](const zem::refptr<Property>& trigger) { return trigger.get() == property; });
}

// Tells whether the property's present value should set off an action, and how far it moved. An
// on/off trigger leaves delta at 0; a movement of -2 returns true with delta -2, and a movement of
// 0 returns false. A translator that does not fit the state's type counts as not firing.
bool BrowserDeclarativeItem::readFiring(Property* property, float& delta)
{
    // An action fires when it turns on, a delta when it moves; never when it falls back.
    const State state = property->state();
    Translator* translator = property->translator();
    delta = 0.0f;
    if (state.type() == 3) {
        auto* trigger = dynamic_cast<TwoStateTranslator*>(translator);
        return trigger != nullptr && trigger->state();
    }
    if (state.type() == 6) {
        auto* movement = dynamic_cast<DeltaActionTranslator*>(translator);
        delta = movement != nullptr ? movement->value() : 0.0f;
        return delta != 0.0f;
    }
    return false;
}

// May be called on any thread. On the item's thread the report is handled at once, otherwise it is
// queued to that thread.
void BrowserDeclarativeItem::stateChanged(Property* property)
{
    if (property == nullptr)
        return;
    if (QThread::currentThread() != thread()) {
        // A controller presses and releases within moments: what fired is read here, while
        // the value is the one reported, and the action runs on the GUI thread.
        if (property != m_currentViewProperty.get() && isTrigger(property)) {
            // If only the property were queued, a press followed quickly by a release would read
            // as off by the time the GUI thread looked, and the action would be lost. So the
            // reading is made now and its result queued; a trigger that did not fire queues
            // nothing.
            float delta = 0.0f;
            if (readFiring(property, delta))
                QMetaObject::invokeMethod(this, "triggerFired", Qt::QueuedConnection, Q_ARG(Property*, property),
                                          Q_ARG(float, delta));
            return;
        }
        // The current view takes this path even if it is also listed as a trigger. For these
        // properties only the latest value counts, and onStateChanged reads it when it runs.
        QMetaObject::invokeMethod(this, "onStateChanged", Qt::QueuedConnection, Q_ARG(Property*, property));
        return;
    }
    onStateChanged(property);
}

void BrowserDeclarativeItem::onStateChanged(Property* property)
{
    if (property == nullptr || m_beingDestroyed)
        return;
    if (property == m_headerState.get()) {
        // The flag is set while saveBrowserHeaderState writes. Without it the item's own save
        // would be restored into the header the user is just resizing.
        if (!m_savingHeaderState)
            tryLoadHeaderState(true);
    } else if (property == m_splitterState.get()) {
        if (!m_savingSplitterState)
            tryLoadSplitterState(true);
    } else if (property == m_lastCurrentLocationItem.get()) {
        tryLoadLastCurrentLocationItem(true);
    } else if (property == m_currentViewProperty.get()) {
        switchCurrentView(locateCurrentViewType());
    } else if (property == m_selectSkin.get() || property == m_selectScheme.get()) {
        // Skin and scheme changes go through the timer, so they merge with the colour and font
        // reports they bring about.
        m_skinTimer.start();
    } else if (isTrigger(property)) {
        // Reached for triggers reported on the item's own thread; those from other threads were
        // read in stateChanged and come in through triggerFired.
        float delta = 0.0f;
        if (readFiring(property, delta))
            triggerKeyAction(property, delta);
    }
}

void BrowserDeclarativeItem::triggerFired(Property* property, float delta)
{
    // The delta is the one read when the report was made; the property's value is not read again,
    // as it may have fallen back meanwhile.
    if (!m_beingDestroyed)
        triggerKeyAction(property, delta);
}

// ---------------------------------------------------------------------------------------
// Placement

QRect BrowserDeclarativeItem::browserRect() const
{
    // Gives the item's rectangle in the view's coordinates, or an empty rectangle while the
    // browser or the view is not inside the main window.
    PellorGUI* window = mainWindow();
    PellorDeclarativeView* view = qmlView();
    if (!m_scriptRoot || !m_browser || window == nullptr || view == nullptr || !window->isAncestorOf(m_browser)
        || !window->isAncestorOf(view))
        return QRect();
    // The view shows the scene one to one: scene coordinates are the view's.
    const QRectF scene = mapRectToScene(QRectF(0.0, 0.0, width(), height()));
    const QPoint topLeft = scene.topLeft().toPoint();
    // The far corner is rounded from the scene position and not from a rounded width, so it
    // follows the scene's edge: an item at x 10.4 with width 100.3 ends at 110.7, which rounds to
    // 111, where 10 plus 100 would give 110.
    const QPoint bottomRight = QPointF(scene.x() + scene.width(), scene.y() + scene.height()).toPoint();
    return QRect(topLeft, bottomRight);
}

// The page and the view lie in different branches of the widget tree, so the point goes up to the
// main window and down into the view. The widget must be inside that window, as mapTo requires.
// Without a window or a view the answer is (0, 0).
QPoint BrowserDeclarativeItem::mapFromWidgetToViewport(QWidget* widget, const QPoint& point) const
{
    PellorGUI* window = mainWindow();
    PellorDeclarativeView* view = qmlView();
    if (widget == nullptr || window == nullptr || view == nullptr || !window->isAncestorOf(view))
        return QPoint(0, 0);
    return view->mapFrom(window, widget->mapTo(window, point));
}

void BrowserDeclarativeItem::setupGeometry()
{
    PellorGUI* window = mainWindow();
    PellorDeclarativeView* view = qmlView();
    if (!m_browser || !m_scriptRoot || window == nullptr || view == nullptr || !window->isAncestorOf(m_browser)
        || !window->isAncestorOf(view))
        return;
    // browserRect answers in view coordinates, but the browser is a child of the main window, so
    // both corners are mapped to the window before use.
    const QRect inView = browserRect();
    const QPoint topLeft = view->mapTo(window, inView.topLeft());
    const QPoint bottomRight = view->mapTo(window, inView.bottomRight());
    m_browser->setGeometry(QRect(topLeft, bottomRight));
    // Puts the browser above its sibling widgets, which could otherwise cover it.
    m_browser->raise();
}

// True once the browser can be shown in its final state. The size test fails only when width and
// height are both 0. The first success also tells the script root, so the call has a side effect
// and is more than a query.
bool BrowserDeclarativeItem::checkReady()
{
    if (!m_skinApplied || !m_headerStateLoaded || !m_splitterStateLoaded || (m_width == 0.0 && m_height == 0.0))
        return false;
    if (!m_readyAnnounced) {
        m_readyAnnounced = true;
        if (m_scriptRoot)
            m_scriptRoot->setPellorBrowserReady();
    }
    return true;
}

void BrowserDeclarativeItem::tryApplyBrowser()
{
    // Placed on the next pass of the event loop, after the caller has finished. With this as the
    // context object, Qt drops the call if the item is destroyed first.
    if (checkReady())
        QTimer::singleShot(0, this, &BrowserDeclarativeItem::setupGeometry);
}

void BrowserDeclarativeItem::placeSoon()
{
    // Starting a running QBasicTimer restarts it, so several requests in one pass of the event
    // loop end in one placement, made in timerEvent.
    m_placeTimer.start(0, this);
}

void BrowserDeclarativeItem::geometryChanged(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    // checkReady reads these copies, so they are updated before it is called.
    m_x = newGeometry.x();
    m_y = newGeometry.y();
    m_width = newGeometry.width();
    m_height = newGeometry.height();
    if (checkReady())
        setupGeometry();
    // A resize of the window changes this item's size and the scale of the items around it one
    // binding after the other: the place computed now may still hold the old scale.
    placeSoon();
    QQuickItem::geometryChanged(newGeometry, oldGeometry);
}

void BrowserDeclarativeItem::itemChange(ItemChange change, const ItemChangeData& value)
{
    // Only a widget inside the main window follows: an unparented one would open a window.
    if (change == ItemVisibleHasChanged && m_browser && m_browser->parentWidget() != nullptr) {
        m_browser->setVisible(value.boolValue);
        if (value.boolValue)
            placeSoon();
    }
    // The window's size scales the scene without moving this item within its parent.
    if (change == ItemSceneChange) {
        // The item may move to another window or to none. The old window's connections are dropped
        // first, or its resizes would go on triggering placements here; value.window is null when
        // the item leaves a scene.
        disconnect(m_sceneWidthFollower);
        disconnect(m_sceneHeightFollower);
        if (QQuickWindow* scene = value.window) {
            m_sceneWidthFollower = connect(scene, &QWindow::widthChanged, this, &BrowserDeclarativeItem::placeSoon);
            m_sceneHeightFollower = connect(scene, &QWindow::heightChanged, this, &BrowserDeclarativeItem::placeSoon);
        }
    }
    QQuickItem::itemChange(change, value);
}

// ---------------------------------------------------------------------------------------
// Events

bool BrowserDeclarativeItem::eventFilter(QObject* watched, QEvent* event)
{
    // False lets the event go on to the widget untouched.
    if (m_beingDestroyed || !m_browser)
        return false;
    QWidget* page = m_browser->snapshotPage();
    if (watched == page && page != nullptr) {
        PellorDeclarativeView* view = qmlView();
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // Returning true below keeps the page from handling the event itself; the QML view
            // gets a copy in its stead.
            mouse->ignore();
            if (view == nullptr)
                return true;
            // Only the local position is converted to the view's coordinates; the screen position
            // is the same for both widgets.
            QMouseEvent forwarded(mouse->type(), QPointF(mapFromWidgetToViewport(page, mouse->pos())),
                                  mouse->screenPos(), mouse->button(), mouse->buttons(), mouse->modifiers());
            QCoreApplication::sendEvent(view, &forwarded);
            return true;
        }
        case QEvent::Wheel: {
            auto* wheel = static_cast<QWheelEvent*>(event);
            wheel->ignore();
            if (view == nullptr)
                return true;
            const QPoint at = mapFromWidgetToViewport(page, wheel->position().toPoint());
            QWheelEvent forwarded(QPointF(at), wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(),
                                  wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(),
                                  wheel->source());
            QCoreApplication::sendEvent(view, &forwarded);
            return true;
        }
        case QEvent::Show: {
            PellorGUI* window = mainWindow();
            if (view != nullptr && window != nullptr && window->isAncestorOf(view)) {
                const QPoint topLeft = mapFromWidgetToViewport(page, QPoint(0, 0));
                // The last pixel of the page, because a QRect built from two corners includes
                // both: a page 100 wide covers 0 to 99.
                const QPoint bottomRight = mapFromWidgetToViewport(page, QPoint(page->width() - 1, page->height() - 1));
                // Asks the view to repaint the area the page covers when the page appears. The
                // page still receives its own show event, as false is returned.
                view->update(QRect(topLeft, bottomRight));
            }
            return false;
        }
        default: break;
        }
    } else if (event->type() == QEvent::FocusIn) {
        // A tree that gains focus, by a click for instance, becomes the current view. Other
        // watched objects keep NoFocusView and change nothing.
        int index = NoFocusView;
        if (watched == m_browser->locationTreeView())
            index = LocationView;
        else if (watched == m_browser->fileListTreeView())
            index = FileListView;
        // Nothing is written when the tree is already the current view, so focus arriving there
        // does not set off another switch.
        if (index != NoFocusView && index != m_currentView && m_currentViewProperty) {
            if (auto* list = dynamic_cast<StringListTranslator*>(m_currentViewProperty->translator()))
                list->setCurrentIdx(index);
        }
        return false;
    }
    return QQuickItem::eventFilter(watched, event);
}

void BrowserDeclarativeItem::timerEvent(QTimerEvent* event)
{
    // A QBasicTimer goes on firing until stopped, so each branch stops its timer first and acts
    // once per start.
    if (event->timerId() == m_shiftResetTimer.timerId()) {
        m_shiftResetTimer.stop();
        // Movement gathered so far is forgotten when the timer runs out, so the next movement
        // starts counting from 0.
        m_shiftAccumulator = 0.0f;
    } else if (event->timerId() == m_placeTimer.timerId()) {
        m_placeTimer.stop();
        if (checkReady())
            setupGeometry();
    } else if (event->timerId() == m_emptyListCheckTimer.timerId()) {
        m_emptyListCheckTimer.stop();
        PellorAudioDataTableModel* list = m_browser ? m_browser->audioDataModel() : nullptr;
        // Checked again when the timer fires, as the list may have filled or the view changed
        // since it was started. Only a file list that is both current and still empty gives way to
        // the location view.
        if (m_currentView == FileListView && list != nullptr && list->rowCount() == 0 && m_currentViewProperty) {
            if (auto* views = dynamic_cast<StringListTranslator*>(m_currentViewProperty->translator()))
                views->setCurrentIdx(LocationView);
        }
    } else {
        QQuickItem::timerEvent(event);
    }
}

// ---------------------------------------------------------------------------------------
// Skin

void BrowserDeclarativeItem::fontPropertyChanged()
{
    m_skinTimer.start();
}

void BrowserDeclarativeItem::skinColorChanged()
{
    m_skinTimer.start();
}

void BrowserDeclarativeItem::updateSkin()
{
    if (!m_browser || !m_stateMap)
        return;
    // Colours and fonts go in before m_skinApplied is set, so the first placement that flag allows
    // shows the browser already styled.
    _updateSkinColors();
    _updateSkinFonts();
    m_skinApplied = true;
    // Hands over a drag item that was set before the browser existed, when setDragItem could only
    // remember it.
    m_browser->setDragItem(m_dragItem);
    tryApplyBrowser();
    m_browser->update();
}

void BrowserDeclarativeItem::_updateSkinColors()
{
    // Takes the numbers of the path table, which start at 1. A missing entry gives an invalid
    // colour rather than a null access.
    auto color = [this](int number) {
        QObjColorProperty* property = m_colors.value(number - 1);
        return property != nullptr ? property->getColor() : QColor();
    };
    // The numbers below are fixed positions, so with an incomplete list no colour is applied at
    // all.
    if (m_colors.size() != kBrowserItemColorCount)
        return;

    // Starts from the present palette, so roles not named here keep their brushes. The menu,
    // scroll bar and header palettes below are copies of this one with a few roles replaced.
    QPalette widget = m_browser->palette();
    widget.setBrush(QPalette::Window, QBrush(color(9)));
    widget.setBrush(QPalette::WindowText, QBrush(color(1)));
    widget.setBrush(QPalette::ButtonText, QBrush(color(1)));
    widget.setBrush(QPalette::Base, QBrush(color(10)));
    widget.setBrush(QPalette::AlternateBase, QBrush(color(11)));
    widget.setBrush(QPalette::Text, QBrush(color(2)));
    widget.setBrush(QPalette::HighlightedText, QBrush(color(6)));
    widget.setBrush(QPalette::Highlight, QBrush(color(12)));
    // Must follow the line above: setBrush without a group writes all groups and would overwrite
    // the inactive colour.
    widget.setBrush(QPalette::Inactive, QPalette::Highlight, QBrush(color(13)));
    m_browser->setPalette(widget);

    QPalette menu = widget;
    menu.setBrush(QPalette::Button, QBrush(color(10)));
    menu.setBrush(QPalette::ButtonText, QBrush(color(2)));
    // darker(200) halves the brightness, so the menu's Text role is a dimmer shade of the colour
    // its ButtonText role has in full.
    menu.setBrush(QPalette::Text, QBrush(color(2).darker(200)));
    if (QMenu* popup = m_browser->contextMenu())
        popup->setPalette(menu);

    QPalette scrollBars = widget;
    scrollBars.setBrush(QPalette::Base, QBrush(color(7)));
    scrollBars.setBrush(QPalette::Button, QBrush(color(8)));
    // Covers every scroll bar that exists in the application now, not just the browser's. One
    // created later is reached at the next skin update.
    for (QWidget* any : QApplication::allWidgets())
        if (auto* bar = qobject_cast<QScrollBar*>(any))
            bar->setPalette(scrollBars);

    // Colours 3 to 5 are given to no palette role; the models receive them directly.
    if (PellorAudioDataTableModel* list = m_browser->audioDataModel()) {
        list->setInvalidTextColor(QVariant(color(3)));
        list->setPlayedTextColor(QVariant(color(4)));
        list->setSelectedHeaderTextColor(QVariant(color(5)));
    }
    if (PellorBrowserModel* locations = m_browser->browserModel())
        locations->setInvalidTextColor(QVariant(color(3)));

    // In the headers WindowText carries colour 15 and Base colour 16, unlike in the browser's own
    // palette, so the headers need a palette set on them and cannot rely on the inherited one.
    QPalette header = widget;
    header.setBrush(QPalette::ButtonText, QBrush(color(14)));
    header.setBrush(QPalette::WindowText, QBrush(color(15)));
    header.setBrush(QPalette::Base, QBrush(color(16)));
    m_browser->locationTreeView()->header()->setPalette(header);
    m_browser->fileListTreeView()->header()->setPalette(header);
    if (QHeaderView* headline = m_browser->headlineHeader())
        headline->setPalette(header);
}

void BrowserDeclarativeItem::_updateSkinFonts()
{
    if (m_browserFont != nullptr) {
        // Child widgets without a font of their own inherit this one. The context menu is a window
        // of its own and does not, so it is set separately.
        m_browser->setFont(m_browserFont->font());
        if (QMenu* popup = m_browser->contextMenu())
            popup->setFont(m_browserFont->font());
    }
    if (m_headerFont != nullptr) {
        if (QHeaderView* headline = m_browser->headlineHeader())
            headline->setFont(m_headerFont->font());
        m_browser->fileListTreeView()->header()->setFont(m_headerFont->font());
    }
}

// May be called before componentComplete: the item is then only remembered, and updateSkin passes
// it on.
void BrowserDeclarativeItem::setDragItem(QQuickItem* item)
{
    m_dragItem = item;
    if (m_browser)
        m_browser->setDragItem(item);
}

void BrowserDeclarativeItem::browserDestroyed()
{
    m_browser = nullptr;
}

void BrowserDeclarativeItem::onSnapShotPageWidth(int width)
{
    m_snapShotPageWidth = width;
    emit snapShotPageWidthChanged();
}

// ---------------------------------------------------------------------------------------
// Layout

void BrowserDeclarativeItem::saveBrowserHeaderState()
{
    ByteArrayTranslator* bytes = browserItemBytes(m_headerState);
    if (bytes == nullptr || !m_browser)
        return;
    // Covers any report that arrives while the value is being written, which onStateChanged then
    // skips. It must be lowered again right after, or later changes from outside would be ignored.
    m_savingHeaderState = true;
    bytes->setByteArray(m_browser->fileListTreeView()->header()->saveState());
    m_savingHeaderState = false;
}

void BrowserDeclarativeItem::saveBrowserSplitterState()
{
    ByteArrayTranslator* bytes = browserItemBytes(m_splitterState);
    if (bytes == nullptr || !m_browser)
        return;
    // Separate from the header's flag, so that saving one layout does not hide a change to the
    // other.
    m_savingSplitterState = true;
    bytes->setByteArray(m_browser->saveState());
    m_savingSplitterState = false;
}

// Restores the stored header layout, or sets the default widths when nothing is stored or the
// stored bytes are refused. The exception is a property without a byte array translator: unless
// force is set, the header is left alone and waits for the property's first report.
void BrowserDeclarativeItem::tryLoadHeaderState(bool force)
{
    if (!m_browser)
        return;
    QHeaderView* header = m_browser->fileListTreeView()->header();
    ByteArrayTranslator* bytes = browserItemBytes(m_headerState);
    bool restored = false;
    if (bytes != nullptr) {
        const QByteArray stored = bytes->bytearray();
        if (!stored.isEmpty()) {
            restored = header->restoreState(stored);
            if (!restored)
                qWarning() << "GUI(Browser):"
                           << "void BrowserDeclarativeItem::tryLoadHeaderState(const bool)"
                           << "Error restoring Browser File List header state";
        }
    }
    if (!restored) {
        // Returns without setting m_headerStateLoaded, which holds back the placement until a
        // report comes.
        if (bytes == nullptr && !force)
            return;
        for (const BrowserItemDefaultWidth& column : kBrowserItemDefaultWidths)
            header->resizeSection(column.column, column.width);
    }
    // Runs after restored and default layouts alike, since restoring can change which columns are
    // hidden.
    m_browser->checkColumnsForSearching();
    m_headerStateLoaded = true;
    tryApplyBrowser();
}

void BrowserDeclarativeItem::tryLoadSplitterState(bool force)
{
    if (!m_browser)
        return;
    ByteArrayTranslator* bytes = browserItemBytes(m_splitterState);
    if (bytes == nullptr && !force)
        return;
    // Empty or foreign bytes make restoreState return false, so a property with nothing stored
    // also ends up with the default pane sizes.
    if (bytes == nullptr || !m_browser->restoreState(bytes->bytearray()))
        m_browser->setSizes({kBrowserItemDefaultLocationPane, kBrowserItemDefaultFileListPane});
    m_splitterStateLoaded = true;
    tryApplyBrowser();
}

void BrowserDeclarativeItem::tryLoadLastCurrentLocationItem(bool force)
{
    // The stored text is not read: every start and every change lands on the database.
    if (!force || !m_browser || m_browser->browserModel() == nullptr)
        return;
    // Reached from onStateChanged only, so the path written by the destructor does not lead here:
    // m_beingDestroyed is set by then.
    makeLocationCurrent(m_browser->browserModel()->indexForProviderType(QString(DB_DATA_PROVIDER_TYPE)), false);
}

// ---------------------------------------------------------------------------------------
// Tool tips

QString BrowserDeclarativeItem::_toolTipForIndex(QTreeView* view, const QModelIndex& index) const
{
    // An empty text is a valid answer here and is passed on as the tool tip.
    if (!index.isValid() || !m_browser || view == nullptr)
        return QString();
    if (view == m_browser->locationTreeView()) {
        PellorBrowserModel* model = m_browser->browserModel();
        MediaItem* item = model != nullptr ? model->itemFromIndex(index) : nullptr;
        if (item == nullptr)
            return QString();
        // A location with a folder path shows that path; one without, or with an empty one, shows
        // its name.
        if (item->folder() && !item->folder()->folderPath().isEmpty())
            return item->folder()->folderPath();
        return item->mediaName();
    }
    if (view == m_browser->fileListTreeView()) {
        PellorAudioDataTableModel* model = m_browser->audioDataModel();
        MediaItem* item = model != nullptr ? model->item(index) : nullptr;
        if (item == nullptr || !item->song())
            return QString();
        // An empty custom1 falls through to the song's path, so the column still gets a tool tip.
        if (index.column() == kBrowserItemCommentColumn && !item->song()->custom1().isEmpty())
            return item->song()->custom1();
        return item->song()->path();
    }
    return QString();
}

void BrowserDeclarativeItem::_viewItemEntered(const QModelIndex& index)
{
    if (!m_scriptRoot)
        return;
    // sender() is the tree that emitted entered(), which tells the two trees apart. Called as a
    // plain function the slot has no sender, and the tool tip becomes empty.
    m_scriptRoot->setToolTip(_toolTipForIndex(qobject_cast<QTreeView*>(sender()), index));
}
