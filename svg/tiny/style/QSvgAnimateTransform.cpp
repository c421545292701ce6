/*
 * Turns the elapsed time of the node's document into a matrix and combines it with the painter's
 * world transform while a node draws. setArgs supplies the key values; each apply saves the
 * painter's transform, has resolveMatrix refresh the stored matrix and multiplies it in, and
 * revert puts the saved transform back. There is one saved slot, so an apply must be reverted
 * before the next one on the same object. The matrix and the finished flag outlive a single draw.
 */
#include "svg/tiny/style/QSvgAnimateTransform.h"

#include "svg/tiny/nodes/QSvgNode.h"
#include "svg/tiny/nodes/QSvgTinyDocument.h"

#include <QPainter>

#include <cmath>

namespace Pellor {

namespace {

const double degreesToRadians = 0.017453292519943295;

double documentTime(const QSvgNode* node)
{
    QSvgTinyDocument* document = node != nullptr ? node->document() : nullptr;
    return document != nullptr ? document->currentElapsed() : 0.0;
}

} // namespace

QSvgAnimateTransform::QSvgAnimateTransform(int beginMs, int endMs, int by)
    : m_from(beginMs)
    , m_to(endMs)
    , m_by(by)
    , m_totalRunningTime(static_cast<double>(endMs) - beginMs)
{
}

QSvgAnimateTransform::QSvgAnimateTransform()
    : m_from(0)
    , m_to(0)
    , m_by(0)
    , m_totalRunningTime(0)
    , m_additive(Sum)
{
}

void QSvgAnimateTransform::setArgs(TransformType type, Additive additive, const QVector<double>& args)
{
    m_type = type;
    m_additive = additive;
    m_args = args;
    // Whole keys only: seven numbers give two keys, and the seventh is not read.
    m_count = args.size() / 3;
}

bool QSvgAnimateTransform::isActive(double timeMs) const
{
    if (timeMs < m_from)
        return false;
    // With begin 1000, a running time of 2000 and a count of 2, this holds up to 5000. A zero
    // running time needs freeze or a negative count to be active.
    return m_freeze || m_repeatCount < 0
        || (m_totalRunningTime != 0 && (timeMs - m_from) / m_totalRunningTime <= m_repeatCount);
}

void QSvgAnimateTransform::apply(QPainter* painter, const QSvgNode* node, QSvgExtraStates&)
{
    m_oldWorldTransform = painter->worldTransform();
    resolveMatrix(node);
    painter->setWorldTransform(m_transform, true);
    m_transformApplied = true;
}

void QSvgAnimateTransform::revert(QPainter* painter, QSvgExtraStates&)
{
    painter->setWorldTransform(m_oldWorldTransform, false);
    m_transformApplied = false;
}

QSvgStyleProperty::Type QSvgAnimateTransform::type() const
{
    return AnimateTransform;
}

void QSvgAnimateTransform::resolveMatrix(const QSvgNode* node)
{
    const double time = documentTime(node);
    // Returning here keeps the stored matrix: the identity before the first run, the last computed
    // one after the end.
    if (time < m_from || m_finished)
        return;

    double fraction = 0.0;
    if (m_totalRunningTime != 0) {
        fraction = (time - m_from) / m_totalRunningTime;
        // With a count of 1, a fraction of 1.3 is cut to 1, so one final matrix is computed before
        // later calls return early.
        if (m_repeatCount >= 0 && m_repeatCount < fraction) {
            m_finished = true;
            fraction = m_repeatCount;
        }
    }
    // Drops completed rounds: 2.25 becomes 0.25. Exactly 1 stays, so the last key can be reached.
    if (fraction > 1)
        fraction -= static_cast<int>(fraction);

    if (m_count < 1)
        return;
    // Three keys at fraction 0.75 give position 1.5, between keys 1 and 2. On a whole position
    // both keys are the same.
    const double position = fraction * (m_count - 1);
    const int start = static_cast<int>(std::floor(position));
    const int end = static_cast<int>(std::ceil(position));
    if (start < 0 || end >= m_count)
        return;

    // Interpolated with the whole animation's fraction, also between key values.
    auto at = [&](int index) {
        const double from = m_args.at(3 * start + index);
        const double to = m_args.at(3 * end + index);
        return from + (to - from) * fraction;
    };

    switch (m_type) {
    case Translate: m_transform = QTransform().translate(at(0), at(1)); break;
    case Scale: {
        const double sx = at(0);
        double sy = at(1);
        // A zero second factor means uniform scaling: (2, 0) scales both axes by 2.
        if (sy == 0)
            sy = sx;
        m_transform = QTransform().scale(sx, sy);
        break;
    }
    case Rotate: {
        // The start angle is not added: the angle runs from 0 by the difference.
        const double angle = (m_args.at(3 * end) - m_args.at(3 * start)) * fraction;
        const double cx = at(1);
        const double cy = at(2);
        m_transform = QTransform().translate(cx, cy).rotate(angle).translate(-cx, -cy);
        break;
    }
    case SkewX: m_transform = QTransform().shear(std::tan(at(0) * degreesToRadians), 0); break;
    case SkewY: m_transform = QTransform().shear(0, std::tan(at(0) * degreesToRadians)); break;
    case Empty: break;
    }
}

} // namespace Pellor
