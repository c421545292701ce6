#pragma once
// The skins' zone that takes dropped files and decks.
#include <QQuickItem>
#include <QRegExp>
#include <QStringList>

class QMimeData;

/**
    An invisible item (QML "DropZone") that accepts the drag of one local file whose path
    matches one of `supportedFileTypes` (wildcards such as "*.mp3", letter case ignored;
    an empty list takes any file) and the drag of a deck ("INSTANTDOUBLEPROVIDER" with
    the deck's number), and reports a drop by fileDropped or instantDoubleDropped. Drags
    that carry plain text, several files without a deck, a URL that is no local file, or
    a deck number shorter than four bytes are refused. What a drop does is the skin's
    business. GUI thread only.
*/
class QmlDropZone : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QStringList supportedFileTypes READ getSupportedFileTypes WRITE setSupportedFileTypes NOTIFY
                   supportedFileTypesChanged)

public:
    explicit QmlDropZone(QQuickItem* parent = nullptr);

    QStringList getSupportedFileTypes() const { return m_supportedFileTypes; }
    /** Emits supportedFileTypesChanged, also for the current list. */
    void setSupportedFileTypes(const QStringList& types);

signals:
    void fileDropped(const QString& fileName);
    void instantDoubleDropped(int sourceIndex);
    /** Declared for skins; never emitted. */
    void dragEnter();
    /** Declared for skins; never emitted. */
    void dragLeave();
    void supportedFileTypesChanged();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void updateSupportedFileTypesRegExp();
    /** The deck number a deck drag carries; false without four bytes of it. */
    static bool deckIndex(const QMimeData* data, int& index);

    QStringList m_supportedFileTypes;
    QRegExp m_filePattern {QStringLiteral(".*"), Qt::CaseInsensitive, QRegExp::RegExp};
};
