#include "library/itunes/iTunesStateWatch.h"

#include "foundation/state/StateMap.h"
#include "foundation/translators/Translator.h"
#include "library/itunes/iTunesLibraryReader.h"
#include "library/providers/IDataProvider.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QThread>

iTunesStateWatch::iTunesStateWatch()
    : m_fileWatcher(new QFileSystemWatcher(this))
{
    connect(m_fileWatcher, &QFileSystemWatcher::fileChanged, this, &iTunesStateWatch::fileChanged);
}

iTunesStateWatch::~iTunesStateWatch()
{
    if (m_iTunesPath)
        m_iTunesPath->removeObserver(this);
    QSharedPointer<iTunesLibraryReader> reader;
    {
        std::lock_guard<std::mutex> lock(m_readerMutex);
        reader.swap(m_reader);
    }
    if (reader)
        reader->disconnect(this);
    reader.reset();
    m_iTunesPath = nullptr;
    m_busy = nullptr;
}

void iTunesStateWatch::attachProperties(StateMap* map)
{
    if (!map)
        return;
    m_busy = map->getProperty("/Engine/Browser/Busy");
    m_iTunesPath = map->getProperty("/Engine/Locations/ITunesPath");
    m_iTunesPath->addObserver(this);
}

QString iTunesStateWatch::path() const
{
    return m_path;
}

QSharedPointer<iTunesLibraryReader> iTunesStateWatch::reader() const
{
    std::lock_guard<std::mutex> lock(m_readerMutex);
    return m_reader;
}

void iTunesStateWatch::stateChanged(Property* property)
{
    if (QThread::currentThread() != thread()) {
        // The reader and the file watcher belong to the watch's thread.
        const zem::refptr<Property> held(property);
        QMetaObject::invokeMethod(
            this, [this, held]() { stateChanged(held.get()); }, Qt::QueuedConnection);
        return;
    }
    if (!property || property != m_iTunesPath.get())
        return;
    Translator* translator = property->translator();
    QString folder = translator ? translator->string() : QString();
    if (folder.isEmpty())
        return;
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    QString file;
    if (QFileInfo(folder + QStringLiteral("iTunes Music Library.xml")).isFile())
        file = folder + QStringLiteral("iTunes Music Library.xml");
    else if (QFileInfo(folder + QStringLiteral("iTunes Library.xml")).isFile())
        file = folder + QStringLiteral("iTunes Library.xml");
    setITunesPath(file);
}

void iTunesStateWatch::setITunesPath(const QString& path)
{
    const QString converted = QDir::fromNativeSeparators(path);
    if (converted != m_path || !reader()) {
        m_path = converted;
        rereadConfig();
    }
}

void iTunesStateWatch::rereadConfig()
{
    QSharedPointer<iTunesLibraryReader> fresh(new iTunesLibraryReader(m_path, m_busy));
    QSharedPointer<iTunesLibraryReader> previous;
    {
        std::lock_guard<std::mutex> lock(m_readerMutex);
        previous = m_reader;
        m_reader = fresh;
    }
    if (previous) {
        // Its read is of no use any more: it ends now, also while a provider call still
        // holds the reader (which then keeps what was read so far until it lets it go).
        previous->disconnect(this);
        previous->stopThread(-1);
    }
    previous.reset();
    const quint64 generation = ++m_generation;
    connect(
        fresh.data(), &iTunesLibraryReader::finishedReadingLibrary, this,
        [this, generation]() {
            if (generation == m_generation)
                libraryReaded();
        },
        Qt::QueuedConnection);
    // Watched from before the read begins, so a change made while it reads is read again.
    watchLibraryFile();
    fresh->startThread(-2);
}

void iTunesStateWatch::watchLibraryFile()
{
    // The file watched already stays watched: taking it out and in again would drop a
    // change it has noticed but not yet reported.
    QStringList others = m_fileWatcher->files() + m_fileWatcher->directories();
    const bool watched = others.removeAll(m_path) > 0;
    if (!others.isEmpty())
        m_fileWatcher->removePaths(others);
    // The watcher takes only what exists; a missing file comes back with the next folder change.
    if (!watched && !m_path.isEmpty() && QFileInfo::exists(m_path))
        m_fileWatcher->addPath(m_path);
}

void iTunesStateWatch::libraryReaded()
{
    watchLibraryFile();
    const QSharedPointer<iTunesLibraryReader> current = reader();
    if (current && (current->hasPlaylists() || current->state() == iTunesLibraryReader::Corrupt))
        emit dataUpdated(DeviceMonitor::LocationChanged, QLatin1String(ITUNES_DATA_PROVIDER_TYPE));
}

void iTunesStateWatch::fileChanged(const QString& path)
{
    Q_UNUSED(path);
    rereadConfig();
}
