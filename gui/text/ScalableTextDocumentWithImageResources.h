#pragma once
// The rich-text document of a text item, with its images loaded through the QML engine.
#include <QHash>
#include <QTextDocument>
#include <QUrl>

class QQuickPixmap;
class ScalableText;

/**
    The document a ScalableText lays its rich text out in. Its images load through the
    item's QML engine (and so from the places QML reads from); while some still load, the
    text shows without them, and once the last arrives the item lays the text out again.
    An image that fails is reported once per URL for the whole process, as a QML warning
    on the item. GUI thread only.
*/
class ScalableTextDocumentWithImageResources : public QTextDocument
{
    Q_OBJECT

public:
    explicit ScalableTextDocumentWithImageResources(ScalableText* item);
    ~ScalableTextDocumentWithImageResources() override;

    /** New HTML; the images of the old text are dropped first. */
    void setText(const QString& text);
    /** The number of images still loading. */
    int outstanding() const { return m_outstanding; }

protected:
    QVariant loadResource(int type, const QUrl& name) override;

private slots:
    void requestFinished();

private:
    void clearResources();

    ScalableText* m_item;
    QHash<QUrl, QQuickPixmap*> m_resources;
    int m_outstanding = 0;
};
