// The debug window as a diagnostic run meets it: Qt messages of every kind, from the main
// thread and a worker, numbered, filtered by the user's words, listed in colour in at most 201
// rows and written to the log file; a message handed in while a row is being added; a log
// folder that does not exist; Qt's default output once the window is gone; and a fatal
// message, on its own and while a row is being added, ending the process. ctest runs it
// offscreen and, where xvfb-run exists, once more in an X server.
#include "app/debug/MixerDebugWindow.h"
#include "tests/common/GuiTestMain.h"
#include "tests/common/ProcessEventsUntil.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace MixerDebugWindowTest_cpp {

// The settings key that setFilters() writes. The filter tests only have an effect if the window
// reads its words under this same key.
const char* const kFilters = "PanelDebugWindowFilters";
/** The log file a death test's child writes: the parent's, handed down. */
const char* const kChildLogVariable = "ZORVANE_DEBUG_WINDOW_TEST_LOG";

// Gives the id of the calling thread, so call it on the thread whose number is wanted. Qt returns
// the id as an opaque pointer; going through quintptr turns it into the plain decimal number that
// the rows carry in "Thread(...)".
QString threadNumber()
{
    return QString::number(quint64(reinterpret_cast<quintptr>(QThread::currentThreadId())));
}

/** Runs f each time the window's list gains a row, while the window lives. */
void onRowAdded(MixerDebugWindow& window, const std::function<void(QListWidgetItem*)>& f)
{
    // The signal comes from inside the insertion, so f runs while the window is still busy adding
    // the row. The window is also the connection's context object, which drops the connection when
    // it dies. f is copied, but whatever it captures by reference must outlive the last row added.
    QObject::connect(window.debugOutput->model(), &QAbstractItemModel::rowsInserted, &window,
                     [&window, f](const QModelIndex&, int first, int) { f(window.debugOutput->item(first)); });
}

/** A window on a log file in a folder of the test's own; the message handler that was
    installed before it comes back after each test. */
class DebugWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Installing nullptr selects Qt's default handler and returns the one that was active,
        // which TearDown() needs.
        m_previous = qInstallMessageHandler(nullptr);
        // Putting the previous handler back returns the default one as a real function pointer,
        // not null. That is the value to compare with after a window has gone.
        m_default = qInstallMessageHandler(m_previous);
        // The words persist in the settings between tests, so each test starts by clearing them.
        setFilters(QString());
    }

    void TearDown() override
    {
        // The window goes first, because its end leaves Qt's default handler installed. Restored
        // before that, m_previous would be replaced again.
        m_window.reset();
        qInstallMessageHandler(m_previous);
        setFilters(QString());
    }

    // The temporary QSettings is destroyed at the end of the statement, which writes the value
    // out. main() must already have redirected the settings folder, or this would overwrite the
    // user's own words.
    static void setFilters(const QString& words)
    {
        QSettings(QStringLiteral("Brixel"), QStringLiteral("Zorvane")).setValue(kFilters, words);
    }

    QString logPath() const { return m_dir.filePath(QStringLiteral("PanelLog.log")); }

    MixerDebugWindow& open(const QString& path)
    {
        // The new window is built before the assignment destroys one still held. Tests that open
        // several windows therefore reset m_window first, so that two never share the message
        // handler and the log file.
        m_window = std::make_unique<MixerDebugWindow>(path);
        return *m_window;
    }
    MixerDebugWindow& open() { return open(logPath()); }

    // Reads the list from top to bottom, which is oldest to newest. A window must be open.
    QStringList rows() const
    {
        QStringList texts;
        for (int i = 0; i < m_window->debugOutput->count(); ++i)
            texts << m_window->debugOutput->item(i)->text();
        return texts;
    }

    static QStringList linesOf(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {QStringLiteral("<no file>")};
        // Skipping empty parts drops the piece after the final newline. An empty file gives an
        // empty list, which stays distinct from the marker returned for a file that cannot be
        // opened.
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QStringList logLines() const { return linesOf(logPath()); }

    // Declared before m_window, so the folder is removed only after the window is destroyed.
    QTemporaryDir m_dir;
    QtMessageHandler m_previous = nullptr;
    /** Qt's own output, as the handler functions name it. */
    QtMessageHandler m_default = nullptr;
    std::unique_ptr<MixerDebugWindow> m_window;
};

// --- Numbering, filtering and the list -------------------------------------------------------

struct FilterCase
{
    // Comma-separated words, as the user would enter them.
    const char* filters;
    std::vector<const char*> sent;
    // Expected both as list rows and as log lines; its size is also the expected message count.
    QStringList shown;
};

TEST_F(DebugWindow, FilteredMessagesLeaveNoTraceAndDoNotAdvanceTheCount)
{
    const std::vector<const char*> sent = {"MIDI clock started", "Deck 1 loaded", "audio device lost", "AuDiO",
                                           "Crossfader moved"};
    // With "Audio,,midi" three of the five messages are dropped whatever their case, so "Deck 1
    // loaded" becomes [1] and "Crossfader moved" [2]. The empty word between the commas must be
    // ignored: every text contains the empty string, so it would drop everything. "DECK 1" shows
    // that a space belongs to the word.
    const std::vector<FilterCase> cases = {
        {"Audio,,midi", sent, {"[1] Debug: Deck 1 loaded", "[2] Debug: Crossfader moved"}},
        {"",
         sent,
         {"[1] Debug: MIDI clock started", "[2] Debug: Deck 1 loaded", "[3] Debug: audio device lost",
          "[4] Debug: AuDiO", "[5] Debug: Crossfader moved"}},
        {",,", {"Deck 1 loaded"}, {"[1] Debug: Deck 1 loaded"}},
        {"DECK 1",
         sent,
         {"[1] Debug: MIDI clock started", "[2] Debug: audio device lost", "[3] Debug: AuDiO",
          "[4] Debug: Crossfader moved"}},
    };
    for (const FilterCase& c : cases) {
        setFilters(QString::fromLatin1(c.filters));
        MixerDebugWindow& window = open();
        for (const char* message : c.sent)
            qDebug("%s", message);
        EXPECT_EQ(rows(), c.shown) << c.filters;
        EXPECT_EQ(logLines(), c.shown) << c.filters;
        EXPECT_EQ(window.shownMessageCount(), c.shown.size()) << c.filters;
        // Closing the window here lets the next case start again at [1] with an emptied log file.
        m_window.reset();
    }
}

TEST_F(DebugWindow, TheFilterWordsAreReadForEveryMessage)
{
    open();
    qDebug("Loop in set");
    // Set while the window is open: "Loop out set" is dropped although "Loop in set" was listed,
    // and "Tempo changed" takes number 2.
    setFilters(QStringLiteral("loop"));
    qDebug("Loop out set");
    qDebug("Tempo changed");
    EXPECT_EQ(rows(), QStringList({"[1] Debug: Loop in set", "[2] Debug: Tempo changed"}));
}

struct RowLimitCase
{
    int sent;
    int rows;
    // The number of the oldest row left, which is sent - rows + 1: for 260 messages, 260 - 201 + 1
    // = 60.
    int first;
};

TEST_F(DebugWindow, KeepsTheNewest201Rows)
{
    for (const RowLimitCase& c :
         std::vector<RowLimitCase> {{200, 200, 1}, {201, 201, 1}, {202, 201, 2}, {260, 201, 60}}) {
        MixerDebugWindow& window = open();
        for (int i = 1; i <= c.sent; ++i)
            qDebug("beat %d", i);
        // Fatal on a mismatch, so that first() and last() below are not called on an empty list.
        ASSERT_EQ(window.debugOutput->count(), c.rows) << c.sent;
        // arg() replaces both %1 markers, so 60 gives "[60] Debug: beat 60".
        EXPECT_EQ(rows().first(), QStringLiteral("[%1] Debug: beat %1").arg(c.first)) << c.sent;
        EXPECT_EQ(rows().last(), QStringLiteral("[%1] Debug: beat %1").arg(c.sent)) << c.sent;
        // The file keeps every message.
        EXPECT_EQ(logLines().size(), c.sent);
        m_window.reset();
    }
}

struct KindCase
{
    QtMsgType type;
    const char* text;
    QColor colour;
};

TEST_F(DebugWindow, EachKindHasItsPrefixAndColour)
{
    MixerDebugWindow& window = open();
    // The colours are spelled out here, where other tests use the window's constants, so a changed
    // constant fails this test. An info message has no prefix, only its number.
    const std::vector<KindCase> cases = {
        {QtDebugMsg, "[1] Debug: one", QColor(200, 255, 200)},
        {QtWarningMsg, "[2] Warning: two", QColor(255, 225, 74)},
        {QtCriticalMsg, "[3] Critical: three", QColor(220, 59, 62)},
        {QtInfoMsg, "[4] four", QColor(Qt::white)},
    };
    // Sent in the order of the cases, since row i is compared with case i.
    qDebug("one");
    qWarning("two");
    qCritical("three");
    qInfo("four");
    ASSERT_EQ(window.debugOutput->count(), int(cases.size()));
    for (int i = 0; i < int(cases.size()); ++i) {
        const QListWidgetItem* item = window.debugOutput->item(i);
        EXPECT_EQ(item->text(), QString::fromLatin1(cases[size_t(i)].text));
        EXPECT_EQ(item->background().color(), cases[size_t(i)].colour) << cases[size_t(i)].text;
        // A brush can hold the right colour and still paint nothing if its style is NoBrush.
        EXPECT_EQ(item->background().style(), Qt::SolidPattern);
    }
    EXPECT_EQ(logLines(), rows());
}

TEST_F(DebugWindow, AWorkerThreadsMessageIsShownOnTheWindowsThread)
{
    MixerDebugWindow& window = open();
    // Taken on the main thread: the expected rows carry this number although a worker sent the
    // messages.
    const QString mainThread = threadNumber();
    std::thread worker([] {
        qWarning("Track loader: %s", "Track.wav");
        qDebug("peak file written");
    });
    // After the join both messages have been handed in, but no event has been processed yet.
    worker.join();
    // Nothing is shown until the window's thread runs the hand-over.
    EXPECT_EQ(window.debugOutput->count(), 0);
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return window.debugOutput->count() == 2; }));
    EXPECT_EQ(rows(),
              QStringList({QStringLiteral("[1] Warning: Thread(%1): Track loader: Track.wav").arg(mainThread),
                           QStringLiteral("[2] Debug: Thread(%1): peak file written").arg(mainThread)}));
    EXPECT_EQ(window.debugOutput->item(0)->background().color(), kWarningMessageColor);
    EXPECT_EQ(logLines(), rows());
}

TEST_F(DebugWindow, MessagesHandedInWhileARowIsAddedFollowThatRowOnce)
{
    MixerDebugWindow& window = open();
    int added = 0;
    onRowAdded(window, [&](QListWidgetItem*) {
        // Only the first row hands in more messages; otherwise each added row would bring two
        // further ones without end.
        if (++added == 1) {
            // Called directly, because Qt does not enter the installed handler again for a message
            // sent from inside it on the same thread.
            window.messageOutput(QtWarningMsg, "row added twice?");
            window.messageOutput(QtCriticalMsg, "list is slow");
            // Still waiting: the row in progress comes first.
            EXPECT_EQ(window.debugOutput->count(), 1);
        }
    });
    qDebug("Deck 2 playing");
    qDebug("Deck 2 paused");
    EXPECT_EQ(rows(),
              QStringList({"[1] Debug: Deck 2 playing", "[2] Warning: row added twice?", "[3] Critical: list is slow",
                           "[4] Debug: Deck 2 paused"}));
    EXPECT_EQ(window.debugOutput->item(1)->background().color(), kWarningMessageColor);
    EXPECT_EQ(window.debugOutput->item(2)->background().color(), kCriticalMessageColor);
    EXPECT_EQ(logLines(), rows());
}

// --- The log file and the handler -------------------------------------------------------------

TEST_F(DebugWindow, ALogFileInAMissingFolderGivesNoFileAndNoError)
{
    const QString missing = m_dir.filePath(QStringLiteral("Logs/PanelLog.log"));
    MixerDebugWindow& window = open(missing);
    EXPECT_TRUE(window.outputFile().isEmpty());
    // An error would have been the first row.
    EXPECT_EQ(window.debugOutput->count(), 0);
    qDebug("still listed");
    EXPECT_EQ(rows(), QStringList({"[1] Debug: still listed"}));
    EXPECT_FALSE(QFileInfo::exists(missing));
    // The window must not create the missing folder either.
    EXPECT_FALSE(QFileInfo::exists(m_dir.filePath(QStringLiteral("Logs"))));
}

TEST_F(DebugWindow, TheLogFileStartsEmptyAndCanBeSwitched)
{
    {
        // The inner scope closes this file before the window opens the same path.
        QFile old(logPath());
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("[1] Debug: last run\n[2] Debug: last run again\n");
    }
    MixerDebugWindow& window = open();
    EXPECT_EQ(window.outputFile(), logPath());
    qDebug("first");
    const QString other = m_dir.filePath(QStringLiteral("Other.log"));
    // An empty path leaves the current file in use.
    window.setOutputFile(QString());
    EXPECT_EQ(window.outputFile(), logPath());
    window.setOutputFile(other);
    qDebug("second");
    EXPECT_EQ(logLines(), QStringList({"[1] Debug: first"}));
    // The numbering runs on across the switch, so the new file starts with [2].
    EXPECT_EQ(linesOf(other), QStringList({"[2] Debug: second"}));
}

TEST_F(DebugWindow, WhenTheWindowGoesQtsDefaultOutputTakesOver)
{
    open();
    // The call returns the handler installed so far; passing the window's own function checks it
    // without changing it.
    EXPECT_EQ(qInstallMessageHandler(MixerDebugWindow::messageOutputFctPtr()), MixerDebugWindow::messageOutputFctPtr());
    m_window.reset();
    const QtMessageHandler after = qInstallMessageHandler(m_previous);
    EXPECT_EQ(after, m_default);
}

TEST_F(DebugWindow, StartsHiddenWithItsTitle)
{
    MixerDebugWindow& window = open();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Pellor Mixer Debug"));
    EXPECT_EQ(window.size(), QSize(511, 378));
    window.setName(QStringLiteral("Engine"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Engine Debug Window"));
}

TEST_F(DebugWindow, ShowsItsRowsInTheirColours)
{
    MixerDebugWindow& window = open();
    qDebug("Starting Pellor...");
    qWarning("Pellor is starting ...");
    qCritical("Audio device lost: %s", "default");
    qInfo("Skin loaded");
    qDebug("[Deck 1] Track.wav loaded at 44100 Hz");
    window.show();
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return window.isVisible() && window.debugOutput->isVisible(); }));
    const QImage picture = window.grab().toImage();
    const QString shots = qEnvironmentVariable("ZORVANE_SCREENSHOT_DIR");
    if (!shots.isEmpty())
        picture.save(shots + QStringLiteral("/MixerDebugWindow.png"));

    QListWidget* list = window.debugOutput;
    // visualItemRect() is relative to the viewport, while the picture covers the whole window, so
    // each row is shifted by this offset.
    const QPoint listOrigin = list->viewport()->mapTo(&window, QPoint(0, 0));
    const QColor expected[] = {kDebugMessageColor, kWarningMessageColor, kCriticalMessageColor, QColor(Qt::white),
                               kDebugMessageColor};
    // Only the rows above: the platform may add its own.
    for (int i = 0; i < 5; ++i) {
        const QRect row = list->visualItemRect(list->item(i)).translated(listOrigin);
        // At the list's right edge, right of the text, in the row's middle.
        const QPoint sample(listOrigin.x() + list->viewport()->width() - 4, row.center().y());
        // The picture is in device pixels: at a ratio of 2, point (400, 20) is read at (800, 40).
        EXPECT_EQ(picture.pixelColor(sample * picture.devicePixelRatio()).rgb(), expected[i].rgb()) << i;
    }
}

// --- Fatal messages ---------------------------------------------------------------------------

/** The log file of this test, the same in a death test's child as in its parent. */
QString sharedLogPath(const QString& own)
{
    const QString inherited = qEnvironmentVariable(kChildLogVariable);
    if (!inherited.isEmpty())
        return inherited;
    // A "threadsafe" death test starts the program anew and runs the test body again with another
    // temporary folder. The variable is inherited, so the child logs where the parent will look.
    qputenv(kChildLogVariable, own.toUtf8());
    return own;
}

TEST_F(DebugWindow, AFatalMessageIsTheLastRowAndLogLine)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QString path = sharedLogPath(logPath());
    EXPECT_DEATH(
        {
            MixerDebugWindow& window = open(path);
            onRowAdded(window, [](QListWidgetItem* item) {
                // EXPECT_DEATH matches what the child writes to stderr. The pattern's closing $
                // requires the fatal row to be the last output.
                std::fprintf(stderr, "row <%s> %s\n", qPrintable(item->text()),
                             qPrintable(item->background().color().name()));
            });
            qDebug("Deck 1 playing");
            qWarning("Audio buffer underrun");
            qFatal("Engine state lost");
        },
        "row <\\[3\\] Fatal: Engine state lost> #ff0000\n$");
    // Otherwise the next death test would take over this test's path, whose folder is gone by
    // then.
    qunsetenv(kChildLogVariable);
    EXPECT_EQ(linesOf(path),
              QStringList(
                  {"[1] Debug: Deck 1 playing", "[2] Warning: Audio buffer underrun", "[3] Fatal: Engine state lost"}));
}

TEST_F(DebugWindow, AFatalMessageWhileARowIsAddedShowsTheFailureBoxAndEndsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QString path = sharedLogPath(logPath());
    EXPECT_DEATH(
        {
            MixerDebugWindow& window = open(path);
            // The user reads the box and presses OK.
            QTimer answer;
            QObject::connect(&answer, &QTimer::timeout, [] {
                // The timer runs in the box's own event loop; a tick without a message box does
                // nothing.
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    // Printed before the click, because pressing OK ends the process.
                    std::fprintf(stderr, "box <%s> <%s>\n", qPrintable(box->windowTitle()), qPrintable(box->text()));
                    box->button(QMessageBox::Ok)->click();
                }
            });
            answer.start(10);
            onRowAdded(window, [&window](QListWidgetItem*) { window.messageOutput(QtFatalMsg, "Engine state lost"); });
            qDebug("Deck 1 playing");
            std::fprintf(stderr, "still running\n");
        },
        "box <Catastrophic failure> <An unrecoverable error has occured, the application will exit now. The error "
        "message is: Engine state lost>\n");
    qunsetenv(kChildLogVariable);
    // The fatal message must reach the file although the first row was still being added.
    EXPECT_EQ(linesOf(path), QStringList({"[1] Debug: Deck 1 playing", "[2] Fatal: Engine state lost"}));
}

} // namespace MixerDebugWindowTest_cpp

int main(int argc, char** argv)
{
    // The filter words live in the user's settings: those of a folder of this run's own.
    const QString root =
        qEnvironmentVariableIsEmpty("ZORVANE_TEST_TMP") ? QDir::tempPath() : qEnvironmentVariable("ZORVANE_TEST_TMP");
    // QTemporaryDir does not create missing parent folders.
    QDir().mkpath(root);
    QTemporaryDir settings(root + QStringLiteral("/debugwindow-XXXXXX"));
    // Must be set before the first QSettings is created, since Qt works out its settings folder
    // once and keeps it.
    qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
    return testsupport::runGuiTests(argc, argv, testsupport::GuiApplication::Widgets);
}
