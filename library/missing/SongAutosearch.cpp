/*
 * Walks folders on a pool thread and puts a question to the GUI thread for each file that has the
 * song's name. run() collects the roots and descends through searchFile(); at a match it clears
 * the answer flag, emits a request and sleeps on m_wake. The queued slot shows a box, whose reply
 * goes through _answer() and wakes the walk. The mutex guards the answer fields and also orders
 * construction, walk and destruction across the threads. run() must not be called on the GUI
 * thread, since its wait would block the thread that has to answer.
 */
#include "library/missing/SongAutosearch.h"

#include "foundation/state/Property.h"
#include "library/LibraryBusy.h"
#include "library/missing/MissingSearchLog.h"
#include "platform/diskarbitration/VolumeList.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Names of the system's own folders at a volume's top: never where a DJ keeps music.
const QSet<QString>& folderToSkip()
{
    static const QSet<QString> names {QStringLiteral("Applications"), QStringLiteral("Library"),
                                      QStringLiteral("System"), QStringLiteral("net"), QStringLiteral("Developer")};
    return names;
}

// Sub-folders (links to folders included, hidden ones not), by name ignoring case.
QFileInfoList autosearchSubFolders(const QString& folder)
{
    return QDir(folder).entryInfoList(QDir::AllDirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
}

} // namespace

QString fullName2FileName(const QString& text)
{
    // For "a/b/song.mp3" the last slash is at 3, so the name starts at 4. Without a slash
    // lastIndexOf() gives -1 and the copy starts at 0; a text ending in a slash gives an empty
    // name.
    return text.mid(text.lastIndexOf(QLatin1Char('/')) + 1);
}

SongAutosearch::SongAutosearch(PellorScriptRoot* root, SongPtr song, zem::refptr<Property> busy, QObject* parent)
    : QObject(parent)
    , m_scriptRoot(root)
    , m_song(song)
    , m_boxMaker(MissingFileBoxes::scriptRootBoxes(root))
{
    // The pool would otherwise delete the object on its own thread as soon as run() returns, while
    // calls queued for it on the GUI thread may still be pending.
    setAutoDelete(false);
    if (song) {
        m_provider = song->provider();
        m_path = song->path();
    }
    m_fileName = fullName2FileName(m_path);
    // Without a translator m_busy stays null, so the matching -1 in the destructor cannot lower a
    // count that was never raised here.
    if (busy && busy->translator() != nullptr) {
        m_busy = busy;
        _countBusy(1);
    }
    connect(this, &SongAutosearch::showFileFoundDialog, this, &SongAutosearch::fileFoundDialog);
    connect(this, &SongAutosearch::showFileNotFoundDialog, this, &SongAutosearch::fileNotFoundDialog);
    // Orders what was written here before the walk's first read of it.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answered = false;
}

SongAutosearch::~SongAutosearch()
{
    {
        // Orders the walk's last steps before the release of what it used.
        std::lock_guard<std::mutex> lock(m_mutex);
    }
    _countBusy(-1);
}

void SongAutosearch::setBoxMaker(MissingFileBoxMaker maker)
{
    m_boxMaker = std::move(maker);
}

void SongAutosearch::_countBusy(int amount)
{
    changeLibraryBusy(m_busy, amount);
}

void SongAutosearch::run()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
    }
    if (m_song) {
        QStringList roots;
        getRoots(roots);
        missingSearchLog(QStringLiteral("Starting search ") + m_fileName);
        bool found = false;
        for (const QString& root : qAsConst(roots)) {
            const QString result = searchFile(root);
            if (!result.isEmpty()) {
                emit fileFound(m_provider, m_path, result);
                found = true;
                break;
            }
        }
        // A cancelled walk ends silently: no box is raised and nothing is waited for.
        if (!found && !isCancelled()) {
            std::unique_lock<std::mutex> lock(m_mutex);
            // Cleared under the lock that is held until the wait begins, so the GUI thread's
            // _answer() cannot slip in between and have its answer wiped or its wake-up missed.
            m_answered = false;
            emit showFileNotFoundDialog();
            m_wake.wait(lock, [this] { return m_answered || isCancelled(); });
        }
        if (!found)
            missingSearchLog(QStringLiteral("Missing file not found: ") + m_path);
    }
    {
        // The walk's last touch: the destructor takes the lock after it.
        std::lock_guard<std::mutex> lock(m_mutex);
    }
    // Deleted on its own thread, after every call queued there for it.
    deleteLater();
}

void SongAutosearch::getRoots(QStringList& roots)
{
    missingSearchLog(QStringLiteral("Init song automatic search: ") + m_path);
    for (const QString& volume : zem::diskarbitration::VolumeList().volumes()) {
        missingSearchLog(QStringLiteral("Analizing volume: ") + QFileInfo(volume).absoluteFilePath());
        for (const QFileInfo& folder : autosearchSubFolders(volume)) {
            if (folderToSkip().contains(folder.fileName())) {
                missingSearchLog(QStringLiteral("Dismissing folder: ") + folder.absoluteFilePath());
                continue;
            }
            roots.append(folder.absoluteFilePath());
            missingSearchLog(QStringLiteral("Keeping folder: ") + folder.absoluteFilePath());
        }
    }
}

QString SongAutosearch::searchFile(const QString& folder)
{
    if (isCancelled())
        return QString();
    // A folder reached a second time (through a link) holds nothing new, and entering it
    // again could go round for ever.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    // The canonical path is empty for a folder that no longer exists or a link that leads nowhere.
    // The set is kept across all roots, so a folder reachable from two of them is searched under
    // the first only.
    if (canonical.isEmpty() || m_entered.contains(canonical))
        return QString();
    m_entered.insert(canonical);

    // Built from the path as it was walked, not the canonical one, so the user sees and gets the
    // route through a link.
    const QString candidate = folder + QLatin1Char('/') + m_fileName;
    if (!m_fileName.isEmpty() && QFileInfo(candidate).isFile()) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // A refusal falls through to the sub-folders. The lock ends with this block, before the
        // recursion, which may need to lock the same mutex for its next question.
        if (_askAndWait(lock, candidate))
            return candidate;
    }
    for (const QFileInfo& sub : autosearchSubFolders(folder)) {
        if (isCancelled())
            break;
        // A taken file's path is passed straight up through every level, so no sibling folder is
        // looked at after it.
        const QString result = searchFile(sub.absoluteFilePath());
        if (!result.isEmpty())
            return result;
    }
    return QString();
}

bool SongAutosearch::_askAndWait(std::unique_lock<std::mutex>& lock, const QString& candidate)
{
    if (isCancelled())
        return false;
    m_answered = false;
    m_accepted = false;
    emit showFileFoundDialog(candidate);
    // The condition is tested before sleeping and after each wake-up, so an answer that is already
    // there ends the wait and a stray wake-up does not. The mutex is free while the thread sleeps,
    // which lets _answer() and cancel() in.
    m_wake.wait(lock, [this] { return m_answered || isCancelled(); });
    // A cancel wins over a Yes that arrived at the same time: the file is then not reported.
    return m_answered && m_accepted && !isCancelled();
}

void SongAutosearch::_answer(bool accepted)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_accepted = accepted;
    m_answered = true;
    m_wake.notify_all();
}

void SongAutosearch::fileFoundDialog(QString path)
{
    QObject* box = nullptr;
    if (!isCancelled() && m_boxMaker) {
        const QList<MessageBoxButton> buttons {
            MessageBoxButton(MissingFileBoxes::text("Yes"), {MissingFileBoxes::key("ENTER", "This key is to use file")},
                             1),
            MessageBoxButton(MissingFileBoxes::text("No"),
                             {MissingFileBoxes::key("ESC", "This key is to continue search")}, 0)};
        box = m_boxMaker(
            QStringLiteral("Default"), MissingFileBoxes::text("File found"),
            MissingFileBoxes::text("Found: %1. Would you like to use this file for %2?").arg(path, m_fileName),
            buttons);
    }
    if (box == nullptr) {
        // No answer will come: the file is passed over and the walk goes on.
        _answer(false);
        return;
    }
    connect(box, SIGNAL(finished(int)), this, SLOT(fileFoundDialogFinished(int)));
}

void SongAutosearch::fileFoundDialogFinished(int choice)
{
    // Only the Yes button's 1 takes the file; No's 0 and any other value send the walk on.
    _answer(choice == 1);
}

void SongAutosearch::fileNotFoundDialog()
{
    if (!isCancelled() && m_boxMaker) {
        const QList<MessageBoxButton> buttons {MessageBoxButton(
            MissingFileBoxes::text("OK"), {MissingFileBoxes::key("ENTER", "This key is to close dialog.")}, 0)};
        m_boxMaker(QStringLiteral("Default"), MissingFileBoxes::text("File not found"),
                   MissingFileBoxes::text("Cannot find %1.").arg(m_fileName), buttons);
    }
    // The box only informs: the walk ends without waiting for it.
    _answer(false);
}

void SongAutosearch::cancel()
{
    // The flag is set before the lock is taken. A walk that has just tested its condition still
    // holds the mutex, so the notification comes only once it is really asleep; without the lock
    // the wake-up could be lost and the walk would sleep on.
    m_cancelled.store(true);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_wake.notify_all();
}
