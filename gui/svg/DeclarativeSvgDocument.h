#pragma once
// One SVG file of a skin, parsed, and what QML asks about it.
#include <QObject>
#include <QRectF>
#include <QSharedPointer>
#include <QSize>
#include <QUrl>

namespace Pellor {
class QSvgNode;
class QSvgTinyDocument;
} // namespace Pellor

/**
    Loads one SVG file (QML "SvgDocument") and answers questions about its size and about
    the size and place of its elements by id. The parsed document is shared with the SVG
    items that draw it, so an item keeps drawing the document it was bound to after this
    object loads another source. GUI thread only.
*/
class DeclarativeSvgDocument : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(int width READ width NOTIFY widthChanged)
    Q_PROPERTY(int height READ height NOTIFY heightChanged)

public:
    explicit DeclarativeSvgDocument(QObject* parent = nullptr);
    ~DeclarativeSvgDocument() override;

    QUrl source() const { return m_source; }
    /** Stores the URL and emits sourceChanged, which loads it (also for the same URL). */
    void setSource(const QUrl& source);

    /** The parsed document (null when none is loaded). */
    Pellor::QSvgTinyDocument* svgDocument() const { return m_document.data(); }
    /** A share of the parsed document, for items that draw it. */
    QSharedPointer<Pellor::QSvgTinyDocument> sharedDocument() const { return m_document; }

signals:
    void sourceChanged(const QUrl& source);
    void heightChanged();
    void widthChanged();

public slots:
    /** Loads the URL's local file; an empty URL keeps the document loaded before, a failed
        load leaves none. */
    void onSourceChanged(const QUrl& source);
    /** The document's size in whole units; -1 without a document. */
    int width() const;
    int height() const;
    /** The width and height of the named element's bounds, truncated; -1 without a
        document or such an element. */
    int nodeWidth(const QString& id) const;
    int nodeHeight(const QString& id) const;
    /** The named element's bounds in document coordinates; empty without one. */
    QRectF nodeRect(const QString& id) const;
    /** The document's size; (-1, -1) without a document. */
    QSize size() const;

private:
    Pellor::QSvgNode* node(const QString& id) const;

    QUrl m_source;
    QSharedPointer<Pellor::QSvgTinyDocument> m_document;
};
