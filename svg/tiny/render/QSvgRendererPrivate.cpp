/*
 * Deletes the document a renderer holds, and emits the renderer's repaint signal on behalf of
 * other classes.
 */
#include "svg/tiny/render/QSvgRendererPrivate.h"

#include "svg/tiny/nodes/QSvgTinyDocument.h"
#include "svg/tiny/render/QSvgRenderer.h"

namespace Pellor {

QSvgRendererPrivate::~QSvgRendererPrivate()
{
    delete render;
}

void QSvgRendererPrivate::callRepaintNeeded(QSvgRenderer* renderer)
{
    emit renderer->repaintNeeded();
}

} // namespace Pellor
