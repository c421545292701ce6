#pragma once
#include <QObject>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QTransform>

#include <memory>

class QByteArray;
class QPainter;
class QXmlStreamReader;

namespace Pellor {

class QSvgRendererPrivate;

/**
    Loads one SVG document and draws it, whole, into a rectangle or one
    element by id. While an animated document is held a timer asks for
    repaints at the frame rate.
*/
class QSvgRenderer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QRectF viewBox READ viewBoxF WRITE setViewBox)
    Q_PROPERTY(int framesPerSecond READ framesPerSecond WRITE setFramesPerSecond)
    Q_PROPERTY(int currentFrame READ currentFrame WRITE setCurrentFrame)

public:
    explicit QSvgRenderer(QObject* parent = nullptr);
    QSvgRenderer(const QString& fileName, QObject* parent = nullptr);
    QSvgRenderer(const QByteArray& contents, QObject* parent = nullptr);
    QSvgRenderer(QXmlStreamReader* contents, QObject* parent = nullptr);
    ~QSvgRenderer() override;

    /** Whether a document is held. */
    bool isValid() const;

    /** The document's size, or (-1, -1) without one. */
    QSize defaultSize() const;

    QRect viewBox() const;
    QRectF viewBoxF() const;
    void setViewBox(const QRect& viewbox);
    void setViewBox(const QRectF& viewbox);

    bool animated() const;
    int framesPerSecond() const;
    /** Takes effect at the next load of an animated document; a negative rate is refused. */
    void setFramesPerSecond(int num);
    int currentFrame() const;
    void setCurrentFrame(int frame);
    /** Milliseconds; 0 without a document. */
    int animationDuration() const;

    QRectF boundsOnElement(const QString& id) const;
    bool elementExists(const QString& id) const;
    QTransform matrixForElement(const QString& id) const;

public slots:
    bool load(const QString& filename);
    bool load(const QByteArray& contents);
    bool load(QXmlStreamReader* contents);
    void render(QPainter* p);
    void render(QPainter* p, const QRectF& bounds);
    void render(QPainter* p, const QString& elementId, const QRectF& bounds = QRectF());

signals:
    /** The held document should be drawn again (after a load, and per frame while animated). */
    void repaintNeeded();

private:
    template <class Source>
    bool loadDocument(const Source& source);

    std::unique_ptr<QSvgRendererPrivate> d;
};

} // namespace Pellor
