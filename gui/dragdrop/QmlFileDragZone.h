#pragma once
// The skins' zone that drags one file away.
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QString>

/**
    An invisible item (QML "FileDragZone") that takes every left-button press on its area
    and, once the pointer has moved the platform's start-drag distance away with the
    button held, drags `filePath` as a file URL. The drag's picture is `dragItem` after its
    "filePath" property was set to the dragged path, so the picture can show the file.
    Without `allowDrag` or a drag item nothing starts. GUI thread only.
*/
class QmlFileDragZone : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QQuickItem* dragItem READ dragItem WRITE setDragItem)
    Q_PROPERTY(QString filePath READ getFilePath WRITE setFilePath NOTIFY filePathChanged)
    Q_PROPERTY(bool allowDrag READ allowDrag WRITE setAllowDrag)

public:
    explicit QmlFileDragZone(QQuickItem* parent = nullptr);

    QQuickItem* dragItem() const { return m_dragItem; }
    void setDragItem(QQuickItem* item) { m_dragItem = item; }
    QString getFilePath() const { return m_filePath; }
    /** Emits filePathChanged, also for the current path. */
    void setFilePath(const QString& path);
    bool allowDrag() const { return m_allowDrag; }
    void setAllowDrag(bool allow) { m_allowDrag = allow; }

signals:
    void filePathChanged();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QPointer<QQuickItem> m_dragItem;
    QString m_filePath;
    bool m_allowDrag = false;
    QPointF m_pressPosition;
};
