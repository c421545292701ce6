/*
 * Runs the main window and turns property changes into window actions. The constructor registers
 * the properties the skin uses and builds the script root with the objects that depend on it;
 * init() then adds the skin choice and the quit property. Changes arrive in stateChanged on
 * whatever thread made them, move to the GUI thread, and reactOnGuiThread picks the action by
 * comparing property pointers. Closing the window only switches the quit property on; the reaction
 * to that saves state and geometry and ends the program. Geometry, language, skin and folder are
 * kept in QSettings between runs.
 */
#include "app/gui/PellorGUI.h"

#include "app/AppLog.h"
#include "app/fonttuner/PellorFontDialog.h"
#include "app/keyboard/PellorKeyboardHandler.h"
#include "app/qml/QObjColorProperty.h"
#include "app/script/PellorScriptRoot.h"
#include "app/style/PellorStyle.h"
#include "app/view/PellorDeclarativeView.h"
#include "foundation/state/Property.h"
#include "foundation/state/RefcountedStateNode.h"
#include "foundation/state/StateMap.h"
#include "foundation/thread/HighPerformanceTimer.h"
#include "foundation/translators/ActionHoldTranslator.h"
#include "foundation/translators/ActionTriggerTranslator.h"
#include "foundation/translators/ExternalControllerTranslator.h"
#include "foundation/translators/IntegerTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopWidget>
#include <QMetaObject>
#include <QMoveEvent>
#include <QPalette>
#include <QResizeEvent>
#include <QScreen>
#include <QSettings>
#include <QThread>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <climits>
#include <string>

namespace {

// Every reader and writer of settings in this code goes through here, so they share one store.
// QSettings cannot be copied; returning it by value works because C++17 builds the object directly
// in the caller.
QSettings pellorGuiSettings()
{
    return QSettings(QStringLiteral("Brixel"), QStringLiteral("Zorvane"));
}

// Gives null for a missing property, one without a translator, or one of another kind, so callers
// must test the result.
TwoStateTranslator* pellorGuiTwoState(const zem::refptr<Property>& property)
{
    return property ? qobject_cast<TwoStateTranslator*>(property->translator()) : nullptr;
}

// A property that cannot be read as a two-state counts as off.
bool pellorGuiIsOn(const zem::refptr<Property>& property)
{
    TwoStateTranslator* translator = pellorGuiTwoState(property);
    return translator != nullptr && translator->state();
}

} // namespace

PellorGUI::PellorGUI(zem::Node* parent, StateMap* map, QWidget* parentWidget, WaveformViewControl* waveforms)
    : QWidget(parentWidget)
    , StateNode(parent, "GUI", map, true)
    , m_keyboardHandler(new PellorKeyboardHandler(map))
{
    // The event list starts with one empty node that all three pointers share, so it always has a
    // node to link the next one to. The destructor frees the list starting from m_first.
    auto* empty = new DelayedEvent;
    m_first = empty;
    m_divider.store(empty);
    m_last.store(empty);

    HighPerformanceTimer timer(QStringLiteral("PellorGUI::PellorGUI()"));
    setWindowFlags((windowFlags() & ~Qt::FramelessWindowHint) | Qt::WindowMaximizeButtonHint);

    // The skin binds to these before anything else has made them.
    map->getProperty("/Engine/Preferences/BPMLowLimit");
    map->getProperty("/Engine/Preferences/BPMHighLimit");
    map->getProperty("/Engine/Browser/ResetSearch");
    map->getProperty("/Engine/Browser/SearchTerm");
    map->getProperty("/Engine/Browser/IgnoreTerm");

    if (objectName().isEmpty())
        setObjectName(QStringLiteral("PellorGUI"));
    resize(1280, 800);
    setMinimumSize(800, 541);
    // This replaces the limits set just before: minimum and maximum are both 815 by 706 until
    // something such as setFixedUISize changes them.
    setFixedSize(815, 706);
    setWindowTitle(QStringLiteral("Zorvane"));
    addApplicationFonts();

    QSettings settings = pellorGuiSettings();
    const QVariant geometry = settings.value(QStringLiteral("Geometry"));
    // While the size is fixed, a stored rectangle can only move the window; its width and height
    // are held to the limits.
    setGeometry(geometry.isValid() ? geometry.toRect() : getCenteredRect());
    const int windowStateFlags = settings.value(QStringLiteral("WindowState"), 0).toInt();
    // A window that was minimised when the program ended comes back normal.
    setWindowState(Qt::WindowStates(windowStateFlags == Qt::WindowMinimized ? 0 : windowStateFlags));

    m_pellorInitialized = map->getProperty("/Engine/PellorInitialized");
    _grabTranslationFiles();
    const QString language = settings.value(QStringLiteral("Language"), QString()).toString();
    const QStringList languageNames = m_languages.keys(); // ascending
    // The setting holds a value of m_languages while the property lists its keys, so the value is
    // searched for to get the index. If it belongs to the third key in ascending order the index
    // is 2; with no match it stays -1 and no language is selected.
    int languageIndex = -1;
    for (int i = 0; i < languageNames.size(); ++i) {
        if (m_languages.value(languageNames.at(i)) == language) {
            languageIndex = i;
            break;
        }
    }
    m_selectLanguage = registerProperty(
        "SelectLanguage", StringListTranslator::createInitialState(languageIndex, languageIndex, languageNames), true,
        true, false);

    m_selectScheme = registerProperty("SelectScheme", StringListTranslator::createInitialState(0, 0, std::string()),
                                      true, true, false);
    // The save, new and duplicate requests are strings, while delete and apply are plain triggers.
    // reactOnGuiThread turns a change of any of these five into a call of the matching method.
    m_saveScheme =
        registerProperty("SaveScheme", StringTranslator::createInitialState(std::string(), false), true, true, true);
    m_newScheme =
        registerProperty("NewScheme", StringTranslator::createInitialState(std::string(), false), true, true, true);
    m_duplicateScheme = registerProperty("DuplicateScheme", StringTranslator::createInitialState(std::string(), false),
                                         true, true, true);
    m_deleteScheme = registerProperty("DeleteScheme", ActionTriggerTranslator::createInitialState(false, false, "", ""),
                                      true, true, true);
    m_applySchemeChange = registerProperty(
        "ApplySchemeChange", ActionTriggerTranslator::createInitialState(false, false, "", ""), true, true, true);

    // Parent for the properties added through registerScriptedPropery, which keeps their names
    // apart from the window's own.
    m_scriptedNode = new RefcountedStateNode(this, "Scripted", map);
    addChildNode(m_scriptedNode.get());

    m_showDeckAssignment = registerProperty(
        "ShowDeckAssignment", TwoStateTranslator::createInitialState(true, true, "No", "Yes"), true, false, true);
    m_hideMixer = registerProperty("HideMixer", TwoStateTranslator::createInitialState(false, false, "Shown", "Hidden"),
                                   true, false, true);
    m_hideSampler = registerProperty(
        "HideSampler", TwoStateTranslator::createInitialState(false, false, "Shown", "Hidden"), true, false, true);
    // This and MaximizedWaveforms below both start off; reactOnGuiThread switches one off when the
    // other comes on.
    m_maximizedBrowser = registerProperty("MaximizedBrowser",
                                          TwoStateTranslator::createInitialState(false, false, "Normal", "Maximized"),
                                          true, false, true);
    m_maximizedWaveforms =
        registerProperty("MaximizedWaveforms",
                         TwoStateTranslator::createInitialState(false, false, "Normal", "Maximized"), true, true, true);

    // Only looked up here, without giving it a value. It may get its translator later, and
    // translatorChanged then brings it up to date.
    m_guiWindowActiveState = map->getProperty("/Engine/GuiWindowActiveState");
    m_guiPid = map->getProperty("/Engine/GuiPid");
    // Publishes this process's id as text, replacing whatever value the property held before.
    m_guiPid->replace(StringTranslator::createInitialState(std::to_string(QCoreApplication::applicationPid()), false),
                      true);

    m_showPreferences =
        registerProperty("ShowPreferences", ActionTriggerTranslator::createInitialState(false, false, "Idle", "Show"),
                         false, true, false);
    // Reversed labels: the skin asks "may zoom change?".
    m_lockZoom = registerProperty("LockZoom", TwoStateTranslator::createInitialState(false, false, "Yes", "No"), true,
                                  false, true);
    m_schemeColorList = registerProperty(
        "SchemeColorList", StringListTranslator::createInitialState(0, 0, std::string()), false, true, false);
    // The range covers every int, so the property itself sets no limit on scrolling.
    m_samplerScrollIndex = registerProperty(
        "SamplerScrollIndex", IntegerTranslator::createInitialState(0, INT_MIN, INT_MAX), false, false, false);
    m_incrementSamplerScrollIndex =
        registerProperty("IncrementSamplerScrollIndex", ActionHoldTranslator::createInitialState(false, false, "", ""),
                         false, false, false);
    m_decrementSamplerScrollIndex =
        registerProperty("DecrementSamplerScrollIndex", ActionHoldTranslator::createInitialState(false, false, "", ""),
                         false, false, false);
    // Makes FxViewStates0 to FxViewStates5. Each starts at index 2, which counted from zero is the
    // entry FX.
    for (int i = 0; i < 6; ++i) {
        m_fxViewStates.push_back(registerProperty(
            QStringLiteral("FxViewStates%1").arg(i).toStdString(),
            StringListTranslator::createInitialState(2, 2, std::string("1-2,3-4,FX,VST,UNITED")), false, false, true));
    }
    // Makes FxRackViewStates0 and FxRackViewStates1, both starting at the first entry, A.
    for (int i = 0; i < 2; ++i) {
        m_fxRackViewStates.push_back(registerProperty(
            QStringLiteral("FxRackViewStates%1").arg(i).toStdString(),
            StringListTranslator::createInitialState(0, 0, std::string("A,B,C,D")), false, false, true));
    }

    // Comes before the keyboard state, style and action filters, which all take the script root.
    m_scriptRoot = new PellorScriptRoot(map, this, waveforms);
    m_keyboardState = PellorKeyboardState::create(QString::fromLatin1(kKeyboardHandlerStateDefault), m_scriptRoot);
    m_style = new PellorStyle(m_scriptRoot);
    m_actionFilters = createActionFilters(map, m_scriptRoot);

    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    setLayout(layout);

    m_lastUsedFolder = settings.value(QStringLiteral("DialogFolder"), QDir::homePath()).toString();

    m_schemeBackground = map->getProperty("/Scheme/Background");
    m_schemeBackground->addObserver(this);

    // The font tuner opens only when this setting is on. It has no parent, so it is a window of
    // its own and the destructor has to delete it.
    if (settings.value(QStringLiteral("ShowFontDialog"), false).toBool()) {
        m_fontDialog = new PellorFontDialog(m_scriptRoot, nullptr);
        for (const QString& path : PellorFontDialog::schemeFonts())
            m_fontDialog->addProperty(path, true);
        m_fontDialog->setVisible(true);
    }
}

// The order matters: filters are unregistered and the keyboard state is emptied while the script
// root still exists, and the font dialog and style, which were given the root, are deleted before
// it.
PellorGUI::~PellorGUI()
{
    static const char* const signature = "virtual PellorGUI::~PellorGUI()";
    qCDebug(lcApp) << signature;
    _releaseMessageBoxRequesters();
    qCDebug(lcApp) << signature << "Unregistering Filters...";
    m_actionFilters.unregisterAll();
    // Marks the window inactive, so the shared state does not stay on after the window is gone.
    if (TwoStateTranslator* active = pellorGuiTwoState(m_guiWindowActiveState))
        active->toggle(false);
    m_keyboardState = PellorKeyboardState();
    qCDebug(lcApp) << signature << "Deleting dialogs...";
    delete m_fontDialog;
    m_fontDialog = nullptr;
    qCDebug(lcApp) << signature << "Deleting canvas...";
    delete m_view;
    m_view = nullptr;
    qCDebug(lcApp) << signature << "Deleting style...";
    delete m_style;
    m_style = nullptr;
    delete m_scriptRoot;
    m_scriptRoot = nullptr;
    delete m_keyboardHandler;
    m_keyboardHandler = nullptr;
    qCDebug(lcApp) << signature << "Done.";

    // Events never delivered go with their nodes.
    DelayedEvent* node = m_first;
    while (node != nullptr) {
        // Read first, because next lives in the node that is about to be deleted. The walk takes
        // no lock, so nothing may still be adding events at this point.
        DelayedEvent* next = node->next.load();
        delete node->event;
        delete node;
        node = next;
    }
}

bool PellorGUI::init()
{
    HighPerformanceTimer timer(QStringLiteral("PellorGUI::init()"));
    StateMap* map = stateMap();
    const QStringList skins = skinList();
    const QString skin = pellorGuiSettings().value(QStringLiteral("Skin"), QStringLiteral("Default")).toString();
    // The index is -1 when the stored skin is not in the list; names must match exactly, including
    // case.
    const int skinIndex = skins.indexOf(skin);
    m_selectSkin = registerProperty("SelectSkin", StringListTranslator::createInitialState(skinIndex, skinIndex, skins),
                                    true, true, false);
    grabSchemeFiles();

    // Until this has run m_quit is null, and closing the window does nothing beyond ignoring the
    // event.
    m_quit = map->getProperty("/Client/Quit");
    m_quit->addObserver(this);
    m_saveState = map->getProperty("/Engine/SaveState");
    m_shift = map->getProperty("/Engine/ControlStates/Shift");
    m_alt = map->getProperty("/Engine/ControlStates/Alt");
    static const char* const madeForTheSkin[] = {
        "/Engine/AssignmentLearner/LearnCodeToDedicatedAssignment",
        "/Engine/AssignmentLearner/LearnKeyToDedicatedAssignment",
        "/Engine/AssignmentLearner/LearnToDedicatedAssignment",
        "/Engine/AssignmentLearner/LearnSnapShot",
        "/Engine/AssignmentLearner/LearnPath",
        "/Engine/AssignmentLearner/LearnPathOnlyContValue",
        "/Engine/AssignmentLearner/LearnPathOnlyOnOffValue",
        "/Engine/AssignmentLearner/LearnPathShift",
        "/Engine/AssignmentLearner/LearnPathShiftOnlyContValue",
        "/Engine/AssignmentLearner/LearnPathOutput",
        "/Engine/AssignmentLearner/LearnButtonType",
        "/Engine/AssignmentLearner/LearnActionCurrentId",
        "/Engine/ControlStates/Shift",
        "/Engine/ControlStates/Alt",
        "/Engine/ControlStates/Control",
        "/Engine/ControlStates/CapsLock",
        "/Engine/ControlStates/GlobalQuickCueMode",
        "/Engine/ControlStates/TimeModeDeck1",
        "/Engine/ControlStates/TimeModeDeck2",
        "/Engine/ControlStates/TimeModeDeck3",
        "/Engine/ControlStates/TimeModeDeck4",
        "/Engine/ControlStates/GlobalTimeMode",
        "/Engine/ControlStates/User1--2States",
        "/Engine/ControlStates/User2--2States",
        "/Engine/ControlStates/User3--2States",
        "/Engine/ControlStates/User4--2States",
        "/Engine/ControlStates/User5--3States",
        "/Engine/ControlStates/User6--4States",
    };
    // The returned references are dropped, since the lookup alone creates a missing property.
    // Shift and Alt were looked up above already; asking again just finds them.
    for (const char* path : madeForTheSkin)
        map->getProperty(path);
    return true;
}

// Halves the space left over around the window. For a window of 815 by 706 in an area of 1920 by
// 1040 starting at 0,0, left is 552 (552.5 cut down) and top is 167. A window taller than the area
// would get a negative top, so the top is held at the area's upper edge.
QRect PellorGUI::getCenteredRect() const
{
    const QRect available = QApplication::desktop()->availableGeometry(this);
    const int w = width();
    const int h = height();
    const int left = static_cast<int>((available.width() - w) * 0.5);
    const int top = std::max(available.top(), static_cast<int>((available.height() - h) * 0.5));
    return QRect(left, top, w, h);
}

void PellorGUI::centerWidget()
{
    const QRect centred = getCenteredRect();
    resize(size());
    move(centred.topLeft());
}

// Returns false and leaves the window as it is when nothing usable is stored or no screen is
// found.
bool PellorGUI::restoreStoredGeometry()
{
    const QVariant stored = pellorGuiSettings().value(QStringLiteral("Geometry"));
    const QRect wanted = stored.isValid() ? stored.toRect() : QRect();
    if (!wanted.isValid()) {
        if (stored.isValid())
            qCWarning(lcApp) << "PellorGUI: the stored window geometry" << stored << "is no rectangle; not restored";
        return false;
    }
    // The centre of the stored rectangle picks the screen. If that spot is on no screen now,
    // perhaps because a monitor was unplugged, the window's current screen is used, or the primary
    // one when there is no native window yet.
    const QScreen* on = QGuiApplication::screenAt(wanted.center());
    if (on == nullptr)
        on = windowHandle() != nullptr ? windowHandle()->screen() : QGuiApplication::primaryScreen();
    if (on == nullptr)
        return false;
    const QRect available = on->availableGeometry();
    // The steps run in order, and later ones win. With an area of 1920 by 1040, a minimum of 800
    // by 541 and a larger maximum, a stored 2000 by 500 becomes 1920 by 500 and then 1920 by 541.
    // The minimum may thus exceed the screen, and the last step lets the maximum win over the
    // minimum.
    const QSize size = wanted.size()
                           .boundedTo(available.size())
                           .boundedTo(maximumSize())
                           .expandedTo(minimumSize())
                           .boundedTo(maximumSize());
    // The inner min pulls the window back from the far edge and the outer max keeps it from
    // passing the near one. With x 1800, width 815 and an area from 0 to 1920, x becomes 1105. A
    // window wider than the area starts at its left edge.
    const int x = std::max(available.left(), std::min(wanted.x(), available.left() + available.width() - size.width()));
    const int y = std::max(available.top(), std::min(wanted.y(), available.top() + available.height() - size.height()));
    setGeometry(QRect(QPoint(x, y), size));
    return true;
}

// Equal limits stop the user from resizing; a later call can still pick another size, because it
// replaces both.
void PellorGUI::setFixedUISize(int width, int height)
{
    setMinimumSize(width, height);
    setMaximumSize(width, height);
}

void PellorGUI::storeGeometry()
{
    QSettings settings = pellorGuiSettings();
    // While maximised or full screen, geometry() is the enlarged rectangle, so the one tracked by
    // moveEvent and resizeEvent is stored instead.
    settings.setValue(QStringLiteral("Geometry"), isMaximized() || isFullScreen() ? m_normalGeometry : geometry());
    settings.setValue(QStringLiteral("WindowState"), static_cast<int>(windowState()));
}

void PellorGUI::storeWindowState()
{
    pellorGuiSettings().setValue(QStringLiteral("WindowState"), static_cast<int>(windowState()));
}

QString PellorGUI::getLastUsedFolder() const
{
    return m_lastUsedFolder;
}

void PellorGUI::setLastUsedFolder(const QString& folder)
{
    // A relative folder is resolved against the current directory before it is stored, so it still
    // means the same place in a later run. An absolute path stays as given.
    m_lastUsedFolder = QDir().absoluteFilePath(folder);
    pellorGuiSettings().setValue(QStringLiteral("DialogFolder"), m_lastUsedFolder);
}

// The caller chooses only whether the property is persistent; the two flags before it are fixed at
// false.
void PellorGUI::registerScriptedPropery(const QString& name, const State& initial, bool persistent)
{
    m_scriptedNode->registerProperty(name.toStdString(), initial, false, false, persistent);
}

void PellorGUI::translatorChanged(Property* property, Translator* translator)
{
    // changeEvent can report activation only while a translator exists, so a new one is given the
    // window's present state here.
    if (property == m_guiWindowActiveState.get() && translator != nullptr) {
        if (auto* active = qobject_cast<TwoStateTranslator*>(translator))
            active->toggle(isActiveWindow());
    }
}

void PellorGUI::stateChanged(Property* property)
{
    if (auto* external = dynamic_cast<ExternalControllerTranslator*>(property->translator())) {
        // Changes from an external controller with a type above 4 are dropped before any thread
        // switch; 4 itself still passes. A property without a translator fails the cast and goes
        // on.
        if (external->lastChangeType() > 4)
            return;
    }
    if (QThread::currentThread() == thread()) {
        reactOnGuiThread(property);
        return;
    }
    // The captured reference keeps the property alive until the queued call runs. That call reads
    // the state as it is then, which may be newer than the change that caused it.
    zem::refptr<Property> held(property);
    QMetaObject::invokeMethod(
        this, [this, held] { reactOnGuiThread(held.get()); }, Qt::QueuedConnection);
}

// Members not yet set are null and match no property, so a change that arrives before init() falls
// through the branches for skin and quit.
void PellorGUI::reactOnGuiThread(Property* property)
{
    if (property == m_quit.get()) {
        // Only switching on counts; the change back to off does nothing.
        if (pellorGuiIsOn(m_quit)) {
            // The user's settings live in the engine state; write it before the program goes.
            if (TwoStateTranslator* save = pellorGuiTwoState(m_saveState))
                save->toggle(true);
            storeGeometry();
            storeWindowState();
            // A quit handler, if set, takes over from Qt's own quit. Otherwise the quit is queued,
            // so it starts after this reaction has returned.
            if (m_quitHandler)
                m_quitHandler();
            else
                QMetaObject::invokeMethod(qApp, "quit", Qt::QueuedConnection);
        }
    } else if (property == m_selectSkin.get()) {
        selectSkin();
    } else if (property == m_selectLanguage.get()) {
        selectLanguage();
    } else if (property == m_selectScheme.get()) {
        selectScheme();
    } else if (property == m_saveScheme.get()) {
        saveScheme();
    } else if (property == m_newScheme.get()) {
        newScheme();
    } else if (property == m_duplicateScheme.get()) {
        duplicateScheme();
    } else if (property == m_deleteScheme.get()) {
        deleteScheme();
    } else if (property == m_applySchemeChange.get()) {
        applySchemeChange();
    } else if (property == m_schemeBackground.get()) {
        applyBackground();
    } else if (property == m_maximizedBrowser.get()) {
        // The second check also proves that the translator used below exists. Switching the other
        // property off causes no further change, because its own branch acts only when it is on.
        if (pellorGuiIsOn(m_maximizedBrowser) && pellorGuiIsOn(m_maximizedWaveforms))
            pellorGuiTwoState(m_maximizedWaveforms)->toggle(false);
    } else if (property == m_maximizedWaveforms.get()) {
        if (pellorGuiIsOn(m_maximizedWaveforms) && pellorGuiIsOn(m_maximizedBrowser))
            pellorGuiTwoState(m_maximizedBrowser)->toggle(false);
    }
}

// Text in the property is read as a colour; a missing translator or a state that is not a string
// gives red. Only the window background role changes, and the rest of the palette is kept.
void PellorGUI::applyBackground()
{
    Translator* translator = m_schemeBackground->translator();
    const QColor color = translator != nullptr && m_schemeBackground->state().type() == StringTranslator::TypeCode
        ? QObjColorProperty::colorFromText(translator->string())
        : QColor(Qt::red);
    QPalette palette = this->palette();
    palette.setBrush(QPalette::All, QPalette::Window, QBrush(color));
    setPalette(palette);
}

bool PellorGUI::eventFilter(QObject* watched, QEvent* event)
{
    return QWidget::eventFilter(watched, event);
}

void PellorGUI::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange) {
        m_active = isActiveWindow();
        // Activation can change while the constructor has not yet made the keyboard state, hence
        // the null check.
        if (!m_keyboardState.isNull())
            m_keyboardState.toggle(m_active);
        if (TwoStateTranslator* active = pellorGuiTwoState(m_guiWindowActiveState))
            active->toggle(m_active);
    }
    QWidget::changeEvent(event);
}

// The close is always refused. Switching the quit property on lets reactOnGuiThread save
// everything first and then end the program.
void PellorGUI::closeEvent(QCloseEvent* event)
{
    if (TwoStateTranslator* quit = pellorGuiTwoState(m_quit))
        quit->toggle(true);
    event->ignore();
}

void PellorGUI::moveEvent(QMoveEvent* event)
{
    // In the normal state the new position is kept; otherwise the previous one is. A window at
    // 300,200 that is maximised to 0,0 thus keeps 300,200 for storeGeometry.
    m_normalGeometry.moveTopLeft(windowState() == Qt::WindowNoState ? event->pos() : event->oldPos());
    QWidget::moveEvent(event);
}

void PellorGUI::resizeEvent(QResizeEvent* event)
{
    // Takes the size from before the change: when 815 by 706 is maximised to 1920 by 1040, 815 by
    // 706 is what remains for storeGeometry.
    m_normalGeometry.setSize(event->oldSize());
    QWidget::resizeEvent(event);
}
