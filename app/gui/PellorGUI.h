#pragma once
// The main window, at the same time the state node "/GUI".
#include "app/filters/ActionFilters.h"
#include "app/keyboard/PellorKeyboardState.h"
#include "foundation/base/refptr.h"
#include "foundation/state/StateNode.h"

#include <QDir>
#include <QList>
#include <QMap>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

class DeclarativeMessageBox;
class PellorDeclarativeView;
class PellorFontDialog;
class PellorKeyboardHandler;
class PellorScriptRoot;
class PellorStyle;
class QEvent;
class RefcountedStateNode;
class StateMap;
class WaveformViewControl;
struct MessageBoxButton;

/**
    The application's one main window and the node "/GUI" that keeps the skin's GUI-only
    state. It owns the script root the skin's QML talks to as "Pellor" and the view that
    shows the skin's "main.qml".

    Threads: everything runs on the GUI thread except stateChanged(), which runs on the
    thread that changed the property; reactions that touch widgets, files or QML are
    brought to the GUI thread by a queued call first. pushDelayedEvent() may be called from
    one other thread at a time.
*/
class PellorGUI : public QWidget, public StateNode
{
    Q_OBJECT

public:
    /** Builds the window and registers the "/GUI" properties in map; parent is the parent
        node (none in the program). */
    PellorGUI(zem::Node* parent, StateMap* map, QWidget* parentWidget, WaveformViewControl* waveforms);
    ~PellorGUI() override;
    PellorGUI(const PellorGUI&) = delete;
    PellorGUI& operator=(const PellorGUI&) = delete;

    /** Second construction step: the skin list, the schemes and the quit request. True. */
    bool init();

    /** The window's current size placed by the centring rule on its screen. */
    QRect getCenteredRect() const;
    /** Writes "Geometry" (the normal geometry while maximised or full screen) and
        "WindowState". */
    void storeGeometry();
    /** Writes "WindowState" only. */
    void storeWindowState();
    /** What ends the program once "/Client/Quit" turned on and the engine state, the
        geometry and the window state were written; empty (the default): a queued quit of
        the application. GUI thread. */
    void setQuitHandler(std::function<void()> handler) { m_quitHandler = std::move(handler); }

    /** Start folder of file dialogs. */
    QString getLastUsedFolder() const;
    /** Keeps folder, made absolute against the working folder, and writes "DialogFolder". */
    void setLastUsedFolder(const QString& folder);

    /** Registers "/GUI/Scripted/" + name with initial, neither observed nor forced; the
        caller has checked the name. */
    void registerScriptedPropery(const QString& name, const State& initial, bool persistent);

    /** A new QML message box made with exactly these arguments, always on the window's
        thread. Called from another thread, it waits until the next idle tick has made the
        box; callers from several threads are served one after the other. Null for a caller
        still waiting when the window is destroyed. */
    DeclarativeMessageBox* createMessageBox(QWidget* parent, PellorScriptRoot* root, StateMap* map,
                                            const QString& qmlFile, const QString& type, const QString& title,
                                            const QString& message, const QList<MessageBoxButton>& buttons);
    /** Whether a message box asked for by another thread waits for the next idle tick. */
    bool messageBoxRequested() const { return m_messageBoxRequested.load(std::memory_order_acquire); }

    /** Queues event for receiver, delivered at the next idle tick; the queue owns the event.
        Lock-free; one producer thread at a time. */
    void pushDelayedEvent(QObject* receiver, QEvent* event);

    /** The folder of the skin to use: "-skindir", else "Skin" or "Default" under the skins
        root. Ends the program when there is no skin. */
    static QDir skinDir();
    /** The folder names under "/vfs:/Skins". */
    static QStringList skinList();
    /** Registers the built-in application fonts. */
    static void addApplicationFonts();

    /** Refills the scheme names and selects the stored scheme. */
    void grabSchemeFiles();
    /** Loads the stored scheme into the "/Scheme/" properties. */
    void loadSchemeFile();

    /** The keyboard focus states; the key hook is its keyHook(). */
    PellorKeyboardHandler* keyboardHandler() const { return m_keyboardHandler; }
    /** The script root ("Pellor" in QML). */
    PellorScriptRoot* scriptRoot() const { return m_scriptRoot; }
    /** The style the browser gives its widgets and menus; the window owns it. */
    PellorStyle* pellorStyle() const { return m_style; }
    /** The view showing the skin; null before the first load and just after a skin change. */
    PellorDeclarativeView* view() const { return m_view; }
    /** Cleaned full path of the QML file last loaded. */
    QString currentQmlFile() const { return m_currentQmlFile; }

    void translatorChanged(Property* property, Translator* translator) override;
    void stateChanged(Property* property) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

public slots:
    /** Delivers the delayed events and makes the message box another thread waits for.
        Called on every idle tick. */
    virtual void idle();
    /** Loads "main.qml" from the skin folder and shows the window. */
    void loadPellorUI();
    /** Loads the current QML file again, even when it is loaded. */
    void reloadQML();
    void setFixedUISize(int width, int height);
    void centerWidget();
    /** Gives the window the size and place stored at the last quit, moved and shrunk as far
        as needed to lie whole on the screen it was on (or this window's screen) within the
        window's size limits. False, and nothing changed, when none is stored. A skin calls it
        once it has set the limits its design allows. */
    bool restoreStoredGeometry();

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private slots:
    void _viewStatusChanged();
    void _fpsValueChanged();

private:
    struct DelayedEvent
    {
        QObject* receiver = nullptr;
        QEvent* event = nullptr;
        std::atomic<DelayedEvent*> next {nullptr};
    };

    /** The arguments of a message box asked for by another thread, on that thread's stack
        while it waits. */
    struct MessageBoxRequest
    {
        QWidget* parent = nullptr;
        PellorScriptRoot* root = nullptr;
        StateMap* map = nullptr;
        const QString* qmlFile = nullptr;
        const QString* type = nullptr;
        const QString* title = nullptr;
        const QString* message = nullptr;
        const QList<MessageBoxButton>* buttons = nullptr;
    };

    void _loadQml(const QString& file, bool force);
    /** Sends the callers still waiting for a message box away empty-handed. */
    void _releaseMessageBoxRequesters();
    void _grabTranslationFiles();
    /** The reactions of the GUI thread to the "/GUI" selections and the scheme background. */
    void reactOnGuiThread(Property* property);
    void selectSkin();
    void selectScheme();
    void saveScheme();
    void newScheme();
    void duplicateScheme();
    void deleteScheme();
    void applySchemeChange();
    void selectLanguage();
    void applyBackground();
    /** Writes the "/Scheme/" values as the scheme text names (".scheme" may end it) and
        selects it; false (logged) when the name is refused or the file cannot be written. */
    bool duplicateSchemeAs(const QString& text);
    /** Writes the "/Scheme/" values to file; false (logged) when it could not. */
    bool writeScheme(const QString& file);

    PellorDeclarativeView* m_view = nullptr;
    QString m_lastUsedFolder;
    QString m_currentQmlFile;
    QMap<QString, QString> m_languages;
    QStringList m_schemeNames;
    PellorScriptRoot* m_scriptRoot = nullptr;
    PellorStyle* m_style = nullptr;
    // Only with the setting "ShowFontDialog"; owned.
    PellorFontDialog* m_fontDialog = nullptr;
    PellorKeyboardHandler* m_keyboardHandler = nullptr;
    // "Default", raised while the window is active.
    PellorKeyboardState m_keyboardState;
    // Registered on their properties, which hold them only weakly.
    ActionFilterSet m_actionFilters;

    zem::refptr<Property> m_selectLanguage;
    zem::refptr<Property> m_selectScheme;
    zem::refptr<Property> m_saveScheme;
    zem::refptr<Property> m_newScheme;
    zem::refptr<Property> m_duplicateScheme;
    zem::refptr<Property> m_deleteScheme;
    zem::refptr<Property> m_applySchemeChange;
    zem::refptr<Property> m_showDeckAssignment;
    zem::refptr<Property> m_hideMixer;
    zem::refptr<Property> m_hideSampler;
    zem::refptr<Property> m_maximizedBrowser;
    zem::refptr<Property> m_maximizedWaveforms;
    zem::refptr<Property> m_showPreferences;
    zem::refptr<Property> m_lockZoom;
    zem::refptr<Property> m_schemeColorList;
    zem::refptr<Property> m_samplerScrollIndex;
    zem::refptr<Property> m_incrementSamplerScrollIndex;
    zem::refptr<Property> m_decrementSamplerScrollIndex;
    std::vector<zem::refptr<Property>> m_fxViewStates;
    std::vector<zem::refptr<Property>> m_fxRackViewStates;
    zem::refptr<Property> m_selectSkin;
    zem::refptr<Property> m_pellorInitialized;
    zem::refptr<Property> m_guiWindowActiveState;
    zem::refptr<Property> m_guiPid;
    zem::refptr<Property> m_schemeBackground;
    zem::refptr<Property> m_quit;
    std::function<void()> m_quitHandler;
    zem::refptr<Property> m_saveState;
    zem::refptr<Property> m_shift;
    zem::refptr<Property> m_alt;
    zem::refptr<RefcountedStateNode> m_scriptedNode;

    bool m_active = false;
    // One producer, one consumer: the producer moves m_first and m_last and frees nodes, the
    // idle tick only moves m_divider.
    DelayedEvent* m_first = nullptr;
    std::atomic<DelayedEvent*> m_divider {nullptr};
    std::atomic<DelayedEvent*> m_last {nullptr};

    QString m_currentSkin;
    QRect m_normalGeometry;

    // Message boxes asked for by other threads: a requester holds m_messageBoxRequesters for
    // the whole of its wait (the GUI thread never takes it), fills m_messageBoxRequest and
    // publishes it by setting m_messageBoxRequested; the idle tick publishes
    // m_messageBoxResult by clearing it.
    std::mutex m_messageBoxRequesters;
    MessageBoxRequest m_messageBoxRequest;
    DeclarativeMessageBox* m_messageBoxResult = nullptr;
    std::atomic<bool> m_messageBoxRequested {false};
    // Set by the destructor, which then waits until no requester is inside createMessageBox.
    std::atomic<bool> m_messageBoxClosing {false};
    std::atomic<int> m_messageBoxCallers {0};
};
