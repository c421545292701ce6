#pragma once

class QTimer;

namespace Pellor {

class QSvgRenderer;
class QSvgTinyDocument;

/** The data behind a QSvgRenderer: the document it holds, its repaint timer and the frame rate. */
class QSvgRendererPrivate
{
public:
    QSvgRendererPrivate() = default;
    ~QSvgRendererPrivate();

    QSvgRendererPrivate(const QSvgRendererPrivate&) = delete;
    QSvgRendererPrivate& operator=(const QSvgRendererPrivate&) = delete;

    /** Emits the renderer's repaintNeeded(). */
    static void callRepaintNeeded(QSvgRenderer* renderer);

    QSvgTinyDocument* render = nullptr;
    QTimer* timer = nullptr;
    int fps = 30;
};

} // namespace Pellor
