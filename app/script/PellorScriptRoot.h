#pragma once
// The object every QML file of a skin sees as "Pellor".
#include "app/dialogs/MessageBoxButton.h"
#include "app/keyboard/PellorKeyboardState.h"
#include "foundation/base/refptr.h"
#include "foundation/base/weakptr.h"
#include "foundation/state/Property.h"
#include "foundation/state/StateMap.h"

#include <QBasicTimer>
#include <QColor>
#include <QFileDialog>
#include <QFont>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPalette>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QUrl>

#include <atomic>

class DeclarativeDialog;
class DeclarativeMessageBox;
class PellorFontProperty;
class PellorGUI;
class PellorKeyboardHandler;
class QMessageBox;
class QObjColorProperty;
class QObjProperty;
class WaveformSampler;
class WaveformViewControl;

/** What the script root needs of the skin's library browser item. */
class IScriptBrowserItem
{
public:
    virtual ~IScriptBrowserItem() = default;
    /** The item's rectangle in the main view's widget coordinates; a null rectangle while
        the item is not inside that view. */
    virtual QRect browserRect() const = 0;
};

/**
    The skins' way into the program: typed wrappers of the property tree, scripted properties
    under "/GUI/Scripted/", learn requests, the per-deck waveform stores, the tool tip, a few
    debug values, and the skin's QML dialogs, message boxes and the file and text dialogs.

    One per main window, made by it before the skin is loaded and living as long as it. The
    state map is held weakly: during shutdown it may be gone, and every call that needs the
    tree checks first. One wrapper exists per property and kind; every caller gets the same
    object, a child of the script root that lives until the script root goes (QML never owns
    it). Call everything on the GUI thread, except createMessageBox().
*/
class PellorScriptRoot : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString toolTip READ getToolTip WRITE setToolTip NOTIFY toolTipChanged)
    Q_PROPERTY(QPoint toolTipPos READ getToolTipPos WRITE setToolTipPos NOTIFY toolTipChanged)
    Q_PROPERTY(bool pellorReady READ pellorReady NOTIFY pellorReadyChanged)

public:
    /** Keeps map weakly and control strongly (whose waveform stores are parented to the
        script root from now on); gui is not owned and may be null in tests that need no
        scripted properties and no tool-tip position. Fetches the learn properties and
        "/Engine/Browser/CurrentView" (created when missing). */
    PellorScriptRoot(StateMap* map, PellorGUI* gui, WaveformViewControl* control);
    ~PellorScriptRoot() override;
    PellorScriptRoot(const PellorScriptRoot&) = delete;
    PellorScriptRoot& operator=(const PellorScriptRoot&) = delete;

    /** path with "_mac" appended: where a font's variant for this platform lives. */
    static QString platformSpecificPropertyPath(const QString& path);

    /** Remembers the skin's browser item (not owned), or forgets it. */
    void registerBrowser(IScriptBrowserItem* browser);
    void unregisterBrowser();
    /** The registered browser item, null while the skin has none. */
    IScriptBrowserItem* browser() const { return m_browser; }

    /** The application's state map, null once it is gone. */
    StateMap* stateMap() const { return m_stateMap.get(); }
    /** The main window, which may be null. */
    PellorGUI* gui() const { return m_gui; }

    void setToolTip(const QString& text);
    QString getToolTip() const { return m_toolTip; }
    void setToolTipPos(const QPoint& point);
    /** The mouse cursor in the main window's coordinates (not the stored point); the
        cursor's screen position without a main window. */
    QPoint getToolTipPos() const;
    bool pellorReady() const { return m_ready; }
    /** Turns pellorReady on, once. */
    void setPellorBrowserReady();

    /** The QML dialogs that exist, visible or hidden, in the order they were made. */
    const QList<DeclarativeDialog*>& dialogs() const { return m_dialogs; }
    /** The QML message boxes that exist; the first is the one shown. */
    const QList<QObject*>& messageBoxes() const { return m_messageBoxes; }

    /** The full path of qmlFile (which may name sub-folders) in the skin folder, or empty
        when there is no such file. */
    QString getFullPathFromQmlFile(const QString& qmlFile) const;
    /** The parent widget of a dialog: none without hasParent, parent when it is a widget,
        the main window otherwise. */
    QWidget* _resolveParentWindow(bool hasParent, QObject* parent) const;

    /** The mouse focus needs no restoring: forgets a pending check. */
    void setMouseFocusIsValid();
    /** Pauses the pending mouse-focus check while the application is inactive. */
    void setApplicationActivated(bool activated);
    /** Starts the pending mouse-focus check again when no dialog is open. */
    void _restartMouseFocusCheck();
    /** A message box exists or a dialog is visible. */
    bool _hasOpenedDialogs() const;
    /** The mouse focus is still to be restored after a dialog or box went away. */
    bool mouseFocusCheckPending() const { return m_mouseFocusCheckPending; }
    /** A mouse button is held in one of the program's windows, or the main scene holds a press. */
    bool _mouseHeld() const;

public slots:
    /** Logs the text as a debug message, in double quotes. */
    void addToEventLog(const QString& logText);
    /** Registers the property "/GUI/Scripted/<name>" with the initial value of type, persistent
        when asked; a name with "/" or a type the map cannot build is refused (logged, false). */
    bool createProperty(const QString& name, bool persistent, int type);
    /** The wrapper of the property at path; null for a path not beginning with "/" or once the
        map is gone. */
    QObjProperty* getProperty(const QString& path);
    /** The colour wrapper of the property at path (any non-empty path); null once the map is
        gone. */
    QObjColorProperty* getColorProperty(const QString& path);
    /** The font wrapper of the property at path; null (logged) once the map is gone. */
    PellorFontProperty* getFontProperty(const QString& path);
    /** The font wrapper of platformSpecificPropertyPath(path). */
    PellorFontProperty* getPlatformFontProperty(const QString& path);

    /** A new keyboard focus state with the key list stateName (see PellorKeyboardHandler);
        0 without a main window. */
    int createKeyboardState(const QString& stateName);
    void destroyKeyboardState(int stateId);
    void raiseKeyboardState(int stateId);
    void resetKeyboardState(int stateId);

    /** Saves the browser's current view and selects view 0. */
    void grabCurrentView();
    /** Selects the view saved by grabCurrentView() again (view 0 without one). */
    void releaseCurrentView();

    /** Asks learn mode to learn an assignment for path; returns the request's id (1, 2, ...)
        or -1 while another request is under way. allowedTypes 1 learns continuous values
        only, 2 on/off values only; buttonType indexes "Normal,Inc,Dec,IncDecViaShift,
        DecIncViaShift". */
    int learn(const QString& path, const QString& shiftPath, const QString& statePath, int allowedTypes,
              int buttonType);
    /** Ends the learn request under way. */
    void stopLearning();
    /** The name a DJ reads for the control at path ("Deck A Play", "Snapshot 4"), as the
        learn bar and the program's notices name it; empty once the map is gone. */
    QString controlName(const QString& path) const;

    /** The waveform store of deck index. */
    WaveformSampler* getSampler(int index);
    /** The control given at construction. */
    WaveformViewControl* waveformViewControl() const;

    /** The program's version text. */
    QString version() const;
    /** Stores value under name and emits debugValueChanged(). */
    void setDebugValue(const QString& name, const QString& value);
    /** The value stored under name, or "not set". */
    QString debugValue(const QString& name) const;

    /** color made darker (bright colours) or lighter by amount, 1.2 meaning 120 %. */
    QColor hoverColor(const QColor& color, float amount) const;
    /** str shortened step by step until it fits availableSpace pixels in font, or until no
        further step is left. */
    QString abbreviate(const QString& str, int availableSpace, const QFont& font) const;

    /** Runs a save dialog and writes the chosen file to the string property at propertyPath;
        a filter such as ".m3u" or "Playlist (*.m3u)" gives its extension to a name chosen
        without it. folder is the start folder (the last used one when empty). Blocks. */
    void setSaveFileName(const QString& propertyPath, const QString& filter, const QString& folder);
    /** Runs an open dialog and writes the chosen file to the property; blocks. */
    void setOpenFileName(const QString& propertyPath, const QString& filter, const QString& folder);
    /** Asks for a text and writes it to the property; nothing without a path. Blocks. */
    void textDialogToProperty(const QString& propertyPath, const QString& title);
    /** Opens a directory chooser that writes its choice to the property later; returns at
        once. The chooser is always window-modal, whatever modal says. */
    void setExistingDirectory(const QString& propertyPath, bool modal, bool hasParent, QObject* parent);
    /** The colours the script root's file and text dialogs are drawn in: the colour scheme's
        background, text and highlight, with their panels and fields tinted from them as the
        skin's own boxes are. */
    QPalette dialogPalette() const;

    /** createDialogWithCaller() without a caller. */
    void createDialog(const QString& qml, const QString& dialogTitle, bool modal, bool hasParent, QObject* parent,
                      bool startHidden);
    /** Opens the skin's QML dialog qmlPath (relative to the skin folder), or shows the one
        already open on that file with the new caller and title. */
    void createDialogWithCaller(const QString& qmlPath, const QString& dialogTitle, bool modal, bool hasParent,
                                QObject* parent, bool startHidden, QObject* caller);
    /** A message box with one "Close" button (C, Enter or Return) that finishes with 1. */
    void createSimpleMessageBox(const QString& type, const QString& title, const QString& message, const QString& qml);
    /**
        A message box of the skin's "MessageBox.qml" (or customQml) with buttons; shown at
        once when it is the only one, else when the ones before it are gone. Null without a
        state map, without the QML file, or for the type "Exclusive" while a box exists.
        Any thread: off the GUI thread the box is built there while the caller waits, and
        listed there soon after; the caller connects to the box through queued connections.
    */
    DeclarativeMessageBox* createMessageBox(const QString& type, const QString& title, const QString& message,
                                            QList<MessageBoxButton> buttons, const QString& customQml = QString());

    /** Forgets a dialog (it is going away). */
    void removeDialog(DeclarativeDialog* dialog);
    /** Forgets a message box and shows the next one. */
    void removeMessageBox(QObject* messageBox);
    /** Closes every dialog. */
    void closeAndRemoveDialogs();
    /** Closes the first dialog whose QML file is named "SplashScreen.qml" in any letter case. */
    void closeAndRemoveSplashScreen();
    /** Whether the skin has "MessageBox.qml". */
    bool canDisplayMessageBox() const;

protected slots:
    /** Receives a file-dialog result (empty when cancelled) for the waiting property. */
    void setFileName(const QString& result);
    /** The UTF-8 text of the local file of url, or "Couldn't find <path>". */
    QString getTextFromFile(const QUrl& url) const;
    /** Grabs the primary screen, saves it as "screenshot.png" in the user application folder
        (a failed save is ignored) and returns it. */
    QPixmap getScreenShot();

signals:
    /** For skins; nothing in the program emits it. */
    void closeAllPopups();
    void debugValueChanged();
    void toolTipChanged();
    void pellorReadyChanged();

protected:
    void timerEvent(QTimerEvent* event) override;

private slots:
    void _closeRestoringMouseFocusMessageBox();
    /** _adoptMessageBox() for a box another thread asked for. */
    void _adoptRequestedMessageBox(QObject* box);

private:
    zem::refptr<Property> _learnProperty(const char* path) const;
    /** Lists and shows a built box; GUI thread. */
    void _adoptMessageBox(DeclarativeMessageBox* box);
    /** A dialog or box went away: the mouse focus may need restoring. */
    void _mouseFocusCheckPending();
    /** The folder a file dialog starts in: folder, else the last used one; one that no longer
        exists gives way to the music folder (the home folder without one). */
    QString _startFolder(const QString& folder) const;
    /** Writes text to the string property at path, making it one when it holds nothing. */
    void _writeStringProperty(const QString& path, const QString& text);
    /** Runs Qt's file dialog (open or save) in the skin's colours, as the static functions
        would: no parent, no options; the file chosen, or empty. */
    QString _runFileDialog(QFileDialog::AcceptMode mode, const QString& caption, const QString& start,
                           const QString& filter);
    PellorKeyboardHandler* _keyboardHandler() const;
    void _setLearnText(const zem::refptr<Property>& property, const QString& text);
    PellorFontProperty* _fontProperty(const QString& path, const char* caller);

    QMap<QString, QString> m_debugValues;
    zem::weakptr<StateMap> m_stateMap;
    PellorGUI* m_gui = nullptr;
    QString m_toolTip;
    QPoint m_toolTipPos;
    zem::refptr<WaveformViewControl> m_waveformViewControl;
    zem::refptr<Property> m_learnActionCurrentId;
    zem::refptr<Property> m_learnPath;
    zem::refptr<Property> m_learnPathOnlyContValue;
    zem::refptr<Property> m_learnPathOnlyOnOffValue;
    zem::refptr<Property> m_learnPathShift;
    zem::refptr<Property> m_learnPathOutput;
    zem::refptr<Property> m_learnButtonType;
    int m_learnCounter = 0;
    bool m_learning = false;
    QHash<Property*, QObjColorProperty*> m_colorProperties;
    QHash<Property*, QObjProperty*> m_properties;
    QHash<Property*, PellorFontProperty*> m_fontProperties;
    IScriptBrowserItem* m_browser = nullptr;
    zem::refptr<Property> m_currentView;
    int m_savedView = 0;
    bool m_ready = false;
    // Raised while a file, directory or text dialog is open.
    PellorKeyboardState m_allKeyboardState;
    QList<DeclarativeDialog*> m_dialogs;
    QList<QObject*> m_messageBoxes;
    // The list's length, for callers on other threads; written on the GUI thread only.
    std::atomic<int> m_messageBoxCount {0};
    QBasicTimer m_mouseFocusTimer;
    QString m_fileDialogTarget;
    bool m_saveDialog = false;
    QString m_fileDialogFilter;
    bool m_directoryMode = false;
    bool m_mouseFocusCheckPending = false;
    QMessageBox* m_restoringBox = nullptr;
};
