#pragma once
// The application object: builds the program behind the splash screen, runs the idle tick
// and tears everything down in a fixed order.
#include "foundation/base/refptr.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class DeclarativeSplashScreen;
class PellorClient;
class PellorGUI;
class RecordingFailureReport;
class QTimer;
class zemHost;
class zemVfs;

/** The folder of the executable with native separators, cleaned, ending in one separator. */
QString applicationFolder();
/** The translation file of the chosen language; stores the language on first use. */
QString getTranslationFile();

/**
    Creates, in this order, the state map, the device host, the virtual file system, the
    waveform registry, the client node with the engine root and the main window, reporting
    each step on the splash screen; then ticks the host, the client and the window every
    30 ms. Main thread only. The destructor prepares the engine for exit and deletes the
    timer, the host, the window and the client, in that order.
*/
class PellorApp : public QObject
{
    Q_OBJECT

public:
    /** Registers the program's QML types. */
    explicit PellorApp(QObject* parent = nullptr);
    ~PellorApp() override;
    PellorApp(const PellorApp&) = delete;
    PellorApp& operator=(const PellorApp&) = delete;

    /**
        The start-up sequence; once, before the event loop. False when the program cannot run:
        its data folder cannot be made. A box then says so, and the event loop ends (exit code
        1) when it is closed; nothing else was built.
    */
    bool initialize();

    zemHost* host() const { return m_host; }
    PellorClient* client() const { return m_client; }
    PellorGUI* gui() const { return m_gui; }

    /** Whether the quit came from a signal rather than from the user. */
    bool quitBySignal() const { return m_quitBySignal; }

public slots:
    /** The 30 ms idle tick: the host's, the client's and the window's idle work, then the
        notices of folders that keep no analysis, in the skin's message box. */
    void idle();
    /** Quits as the window's quit does (the state saved, a recording finished) without
        asking: "/Client/Quit" is replaced, which no confirmation holds back. */
    void quitOnSignal(int signal);

private:
    zemHost* m_host = nullptr;
    PellorClient* m_client = nullptr;
    PellorGUI* m_gui = nullptr;
    QTimer* m_idleTimer = nullptr;
    zem::refptr<zemVfs> m_vfs;
    DeclarativeSplashScreen* m_splash = nullptr;
    /** The window's quit, once the engine state, geometry and window state were written:
        writes the mappings, the device configuration and the settings, then ends the program; what
        could not be saved is named in one message box first, which the program waits for
        (not when a signal asked it to quit: then it is logged). */
    void _quitAfterSaving();
    /** Writes what the program keeps between runs and names what could not be written. */
    QStringList _saveAtQuit();
    /** The first of the program's data folders that cannot be made; empty when all are there. */
    static QString _unwritableDataFolder();
    /** Shows why the program cannot start (folder cannot be made) and ends the event loop when it is closed. */
    void _refuseToStart(const QString& folder);

    RecordingFailureReport* m_recordingFailureReport = nullptr;
    QPointer<QMessageBox> m_startFailure;
    std::function<void(const QString& title, const QString& message)> m_sideFileNotices;
    bool m_quitBySignal = false;
    bool m_quitting = false;
};
