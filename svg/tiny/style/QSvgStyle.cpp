#include "svg/tiny/style/QSvgStyle.h"

#include "svg/tiny/nodes/QSvgNode.h"
#include "svg/tiny/nodes/QSvgTinyDocument.h"

namespace Pellor {

void QSvgStyle::apply(QPainter* painter, const QSvgNode* node, QSvgExtraStates& states)
{
    if (quality)
        quality->apply(painter, node, states);
    if (fill)
        fill->apply(painter, node, states);
    if (viewportFill)
        viewportFill->apply(painter, node, states);
    if (font)
        font->apply(painter, node, states);
    if (stroke)
        stroke->apply(painter, node, states);
    // Saves the whole painter state; the revert restores it.
    if (clipRect)
        clipRect->apply(painter, node, states);
    if (transform)
        transform->apply(painter, node, states);
    if (animateColor)
        animateColor->apply(painter, node, states);

    if (!animateTransforms.isEmpty()) {
        QSvgTinyDocument* document = node != nullptr ? node->document() : nullptr;
        const double time = document != nullptr ? document->currentElapsed() : 0.0;

        // The last running animation that replaces starts the chain, and the
        // static transform does not count under it.
        int first = 0;
        for (int i = animateTransforms.size() - 1; i >= 0; --i) {
            QSvgAnimateTransform* animation = animateTransforms.at(i).data();
            if (animation->isActive(time) && animation->additiveType() == QSvgAnimateTransform::Replace) {
                if (transform)
                    transform->revert(painter, states);
                first = i;
                break;
            }
        }
        for (int i = first; i < animateTransforms.size(); ++i) {
            QSvgAnimateTransform* animation = animateTransforms.at(i).data();
            if (animation->isActive(time))
                animation->apply(painter, node, states);
        }
    }

    if (opacity)
        opacity->apply(painter, node, states);
    if (compop)
        compop->apply(painter, node, states);
}

void QSvgStyle::revert(QPainter* painter, QSvgExtraStates& states)
{
    // The clip saved the painter after this node's fill, font and stroke were
    // in force: restored first, so that their reverts below have the last word
    // and a following sibling does not inherit them.
    if (clipRect)
        clipRect->revert(painter, states);
    if (quality)
        quality->revert(painter, states);
    if (fill)
        fill->revert(painter, states);
    if (viewportFill)
        viewportFill->revert(painter, states);
    if (font)
        font->revert(painter, states);
    if (stroke)
        stroke->revert(painter, states);

    // The first applied animation knows the world transform from before all of them.
    for (int i = 0; i < animateTransforms.size(); ++i) {
        if (animateTransforms.at(i)->transformApplied()) {
            animateTransforms.at(i)->revert(painter, states);
            for (int j = i; j < animateTransforms.size(); ++j)
                animateTransforms.at(j)->clearTransformApplied();
            break;
        }
    }

    if (transform)
        transform->revert(painter, states);
    if (animateColor)
        animateColor->revert(painter, states);
    if (opacity)
        opacity->revert(painter, states);
    if (compop)
        compop->revert(painter, states);
}

} // namespace Pellor
