/*
 * Loads an SVG file when its source is set and answers size queries from the parsed result.
 * setSource() only stores and emits; the connection made in the constructor leads to
 * onSourceChanged(), which replaces the shared document. Element queries go through node() on each
 * call, so no node pointer is kept across a reload.
 */
#include "gui/svg/DeclarativeSvgDocument.h"

#include "svg/tiny/nodes/QSvgNode.h"
#include "svg/tiny/nodes/QSvgTinyDocument.h"

#include <climits>
#include <cmath>

namespace {

/** Truncated toward zero; lengths beyond int (or not finite) end at its limits. */
int truncatedLength(double length)
{
    // NaN would pass through the bounds below unreliably, and converting it to int is undefined.
    if (std::isnan(length))
        return 0;
    // The bounds come before the conversion, as a double outside int's range can't be converted.
    // 12.9 gives 12.
    return int(std::trunc(qBound(double(INT_MIN), length, double(INT_MAX))));
}

} // namespace

DeclarativeSvgDocument::DeclarativeSvgDocument(QObject* parent)
    : QObject(parent)
{
    // Connected before any outside handler can be, so the new document is in place when later
    // handlers of sourceChanged run.
    connect(this, &DeclarativeSvgDocument::sourceChanged, this, &DeclarativeSvgDocument::onSourceChanged);
}

DeclarativeSvgDocument::~DeclarativeSvgDocument() = default;

void DeclarativeSvgDocument::setSource(const QUrl& source)
{
    m_source = source;
    emit sourceChanged(source);
}

void DeclarativeSvgDocument::onSourceChanged(const QUrl& source)
{
    if (source.isEmpty())
        return;
    m_document.reset(Pellor::QSvgTinyDocument::load(source.toLocalFile()));
}

int DeclarativeSvgDocument::width() const
{
    return m_document ? m_document->size().width() : -1;
}

int DeclarativeSvgDocument::height() const
{
    return m_document ? m_document->size().height() : -1;
}

int DeclarativeSvgDocument::nodeWidth(const QString& id) const
{
    const Pellor::QSvgNode* found = node(id);
    return found != nullptr ? truncatedLength(found->transformedBounds().width()) : -1;
}

int DeclarativeSvgDocument::nodeHeight(const QString& id) const
{
    const Pellor::QSvgNode* found = node(id);
    return found != nullptr ? truncatedLength(found->transformedBounds().height()) : -1;
}

QRectF DeclarativeSvgDocument::nodeRect(const QString& id) const
{
    const Pellor::QSvgNode* found = node(id);
    return found != nullptr ? found->transformedBounds() : QRectF(0, 0, 0, 0);
}

QSize DeclarativeSvgDocument::size() const
{
    return m_document ? m_document->size() : QSize(-1, -1);
}

Pellor::QSvgNode* DeclarativeSvgDocument::node(const QString& id) const
{
    return m_document ? m_document->namedNode(id) : nullptr;
}
