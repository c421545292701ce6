/*
 * Serves the images of a rich text from the QML engine and keeps one pixmap per resolved URL until
 * the text is replaced or the document is destroyed. A request is answered at once when the
 * picture is ready; otherwise the load is counted as outstanding, and the last one to finish tells
 * the item. The pixmap table and the count describe the same loads, so they are reset together.
 */
#include "gui/text/ScalableTextDocumentWithImageResources.h"

#include "gui/GuiLog.h"
#include "gui/text/ScalableText.h"
#include "gui/text/ScalableText_p.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlInfo>
#include <QSet>
#include <private/qquickpixmapcache_p.h>

namespace {
/** The images whose failure was already reported, by every document of the process. */
QSet<QUrl>& reportedErrors()
{
    static QSet<QUrl> errors;
    return errors;
}
} // namespace

ScalableTextDocumentWithImageResources::ScalableTextDocumentWithImageResources(ScalableText* item)
    : QTextDocument(item)
    , m_item(item)
{
    setDocumentMargin(0);
}

ScalableTextDocumentWithImageResources::~ScalableTextDocumentWithImageResources()
{
    qDeleteAll(m_resources);
}

void ScalableTextDocumentWithImageResources::setText(const QString& text)
{
    if (!m_resources.isEmpty()) {
        qCWarning(lcGui, "CLEAR");
        clearResources();
    }
    setHtml(text);
}

void ScalableTextDocumentWithImageResources::clearResources()
{
    qDeleteAll(m_resources);
    m_resources.clear();
    m_outstanding = 0;
}

QVariant ScalableTextDocumentWithImageResources::loadResource(int type, const QUrl& name)
{
    QQmlContext* context = qmlContext(m_item);
    const QUrl url = context != nullptr ? context->resolvedUrl(name) : name;
    QQmlEngine* engine = context != nullptr ? context->engine() : nullptr;
    if (type == QTextDocument::ImageResource && engine != nullptr) {
        // A reference into the hash: the first request for a URL inserts a null pointer that is
        // filled below, and later requests find the pixmap and start no second load.
        QQuickPixmap*& pixmap = m_resources[url];
        if (pixmap == nullptr) {
            pixmap = new QQuickPixmap;
            pixmap->load(engine, url);
            if (pixmap->isLoading()) {
                pixmap->connectFinished(this, SLOT(requestFinished()));
                ++m_outstanding;
            }
        }
        if (pixmap->isReady())
            return pixmap->image();
        if (pixmap->isError() && !reportedErrors().contains(url)) {
            reportedErrors().insert(url);
            qmlWarning(m_item) << pixmap->error();
        }
    }
    return QTextDocument::loadResource(type, url);
}

void ScalableTextDocumentWithImageResources::requestFinished()
{
    // With three loads outstanding the first two only count down and the third calls the item; the
    // check keeps the count from falling below zero.
    if (m_outstanding > 0 && --m_outstanding == 0)
        m_item->d->imagesLoaded();
}
