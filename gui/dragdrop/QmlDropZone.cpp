/*
 * Accepts drags of one local file or of one deck and reports the drop by a signal. Entering
 * decides: the file's path is matched against a pattern built from the supported types, or the
 * deck payload is decoded, and moves then keep that decision. The drop reads the data again and
 * emits fileDropped or instantDoubleDropped. Exactly one URL makes it a file drag; otherwise the
 * deck format is looked for.
 */
#include "gui/dragdrop/QmlDropZone.h"

#include "gui/dragdrop/QmlDragZone.h"

#include <QDropEvent>
#include <QLoggingCategory>
#include <QMimeData>
#include <QUrl>
#include <QtEndian>

namespace {

// Shares its name with the GUI channel, so one logging rule switches both.
Q_LOGGING_CATEGORY(lcDropZone, "zorvane.gui")

} // namespace

QmlDropZone::QmlDropZone(QQuickItem* parent)
    : QQuickItem(parent)
{
    setFlag(ItemAcceptsDrops, true);
}

void QmlDropZone::setSupportedFileTypes(const QStringList& types)
{
    m_supportedFileTypes = types;
    // Rebuilt before the signal, so its handlers meet the new pattern.
    updateSupportedFileTypesRegExp();
    emit supportedFileTypesChanged();
}

void QmlDropZone::updateSupportedFileTypesRegExp()
{
    if (m_supportedFileTypes.isEmpty()) {
        m_filePattern.setPattern(QStringLiteral(".*"));
        return;
    }
    QStringList entries;
    for (QString entry : m_supportedFileTypes) {
        // Dots are escaped before stars are expanded, or the dot in the inserted ".*" would be
        // escaped too. "*.mp3" and "*.wav" become "(.*\.mp3|.*\.wav)?$".
        entry.replace(QLatin1Char('.'), QLatin1String("\\."));
        entry.replace(QLatin1Char('*'), QLatin1String(".*"));
        entries.append(entry);
    }
    m_filePattern.setPattern(QLatin1Char('(') + entries.join(QLatin1Char('|')) + QLatin1String(")?$"));
}

bool QmlDropZone::deckIndex(const QMimeData* data, int& index)
{
    const QByteArray bytes = data->data(QString::fromLatin1(QmlDragZone::kDeckMimeType));
    // Bytes beyond the fourth are ignored: 02 00 00 00 gives 2. On failure index keeps its value.
    if (bytes.size() < 4)
        return false;
    index = qFromLittleEndian<qint32>(bytes.constData());
    return true;
}

void QmlDropZone::dragEnterEvent(QDragEnterEvent* event)
{
    // Refused until a branch accepts, so every early return below leaves it refused.
    event->ignore();
    const QMimeData* data = event->mimeData();
    if (data == nullptr || data->hasFormat(QStringLiteral("text/plain")))
        return;
    const QList<QUrl> urls = data->urls();
    if (urls.size() == 1) {
        // A URL that is no local file has an empty path, which every pattern matches.
        const QString path = urls.first().toLocalFile();
        if (!path.isEmpty() && m_filePattern.exactMatch(path))
            event->accept();
        // A single URL settles it: a file that does not match is not tried as a deck.
        return;
    }
    if (!data->hasFormat(QString::fromLatin1(QmlDragZone::kDeckMimeType)))
        return;
    int index = 0;
    if (deckIndex(data, index))
        event->accept();
    else
        qCWarning(lcDropZone) << "void QmlDropZone::dragEnterEvent(QDragEnterEvent *)"
                              << "refused a deck drag of"
                              << data->data(QString::fromLatin1(QmlDragZone::kDeckMimeType)).size()
                              << "bytes: a deck number takes four";
}

void QmlDropZone::dragMoveEvent(QDragMoveEvent* event)
{
    // Moves reach the zone only after it accepted the drag: it stays accepted.
    event->accept();
    qCDebug(lcDropZone) << "QmlDropZone::dragMoveEvent";
}

void QmlDropZone::dragLeaveEvent(QDragLeaveEvent* event)
{
    Q_UNUSED(event)
    qCDebug(lcDropZone) << "QmlDropZone::dragLeaveEvent";
}

void QmlDropZone::dropEvent(QDropEvent* event)
{
    const QMimeData* data = event->mimeData();
    if (data == nullptr)
        return;
    const QList<QUrl> urls = data->urls();
    if (urls.size() == 1) {
        // The pattern was tested on entry and is not tried again.
        const QString path = urls.first().toLocalFile();
        if (path.isEmpty())
            return;
        qCDebug(lcDropZone) << "QmlDropZone::dropEvent";
        event->acceptProposedAction();
        emit fileDropped(path);
        return;
    }
    int index = 0;
    if (deckIndex(data, index)) {
        event->acceptProposedAction();
        emit instantDoubleDropped(index);
    }
}
