/*
 * Reads path data into a QPainterPath and draws it. fromReader() lets the base class read the
 * common attributes, then parsePath() walks the tokens of "d", tracking the current point and the
 * last control points for the smooth curves. _render() draws whatever was built, even from data
 * that broke off halfway.
 */
#include "svg/small/SvgPath.h"

#include "svg/small/Svg.h"

#include <QPainter>
#include <QXmlStreamReader>

namespace Pellor {

SvgPath::SvgPath(SvgNode* parent, const QString& id)
    : SvgNode(parent, id)
{
    // Set here because the base fromReader() picks the tag style by type().
    setType(Path);
}

SvgPath::~SvgPath() = default;

void SvgPath::fromReader(QXmlStreamReader* reader, Svg* document)
{
    m_path.reset();
    SvgNode::fromReader(reader, document);
    m_path.reset(new QPainterPath);
    parsePath(m_path.get(), reader->attributes().value(QLatin1String("d")).toString(), document);
}

void SvgPath::_render(QPainter* painter)
{
    if (m_path)
        painter->drawPath(*m_path);
}

bool SvgPath::parsePath(QPainterPath* path, const QString& data, Svg*)
{
    QList<QString> tokens = Svg::parseNumberList(data);
    QList<QString>::iterator it = tokens.begin();
    // Both iterators point into tokens, so the list must not change during the loop.
    const QList<QString>::iterator end = tokens.end();
    QPointF current(0, 0);
    bool quadratic = false;
    bool cubic = false;
    QPointF lastQuadraticControl(0, 0);
    QPointF lastCubicControl(0, 0);

    // A command's operands leave the iterator on their last token, and the ++it at the end moves
    // to the next command. Tokens matching no command, such as an arc's, are passed one at a time.
    while (it != end) {
        // Commands are single ASCII letters; a lower-case one is relative to where it starts.
        const ushort code = it->size() == 1 ? it->at(0).unicode() : 0;
        const bool relative = code >= 'a' && code <= 'z';
        const ushort upper = relative ? ushort(code - 'a' + 'A') : code;
        auto is = [&](char letter) { return upper == ushort(letter); };
        // Fixed before any operand is read, so all points of a command count from the same start:
        // from (10,10), "c 1 1 2 2 3 3" gives controls (11,11) and (12,12) and end (13,13).
        const QPointF offset = relative ? current : QPointF(0, 0);
        // Each operand steps past the token before it, then reads.
        auto point = [&](QPointF& p) {
            ++it;
            if (!Svg::parseNextPoint(it, end, p))
                return false;
            p += offset;
            return true;
        };
        auto number = [&](qreal& n) {
            ++it;
            if (it == end)
                return false;
            n = Svg::parseCoord(*it);
            return true;
        };

        if (is('M') || is('L')) {
            QPointF p;
            if (!point(p))
                return false;
            if (is('M'))
                path->moveTo(p);
            else
                path->lineTo(p);
            current = p;
            quadratic = cubic = false;
        } else if (is('H') || is('V')) {
            qreal n = 0;
            if (!number(n))
                return false;
            // From (10,20), "h 5" goes to (15,20).
            current = is('H') ? QPointF(n + offset.x(), current.y()) : QPointF(current.x(), n + offset.y());
            path->lineTo(current);
            quadratic = cubic = false;
        } else if (is('Q')) {
            QPointF control;
            QPointF p;
            // Stops at the first failed operand, as the iterator may then be at end and must not
            // step on.
            if (!point(control) || !point(p))
                return false;
            path->quadTo(control, p);
            lastQuadraticControl = control;
            current = p;
            quadratic = true;
            cubic = false;
        } else if (is('T')) {
            QPointF p;
            if (!point(p))
                return false;
            // Mirrors the last control point through the current one: current (10,0) and control
            // (5,5) give (15,-5). Without a quadratic curve before it, the control is the current
            // point itself.
            const QPointF control = quadratic ? 2 * current - lastQuadraticControl : current;
            path->quadTo(control, p);
            lastQuadraticControl = control;
            current = p;
            quadratic = true;
            cubic = false;
        } else if (is('C')) {
            QPointF control1;
            QPointF control2;
            QPointF p;
            if (!point(control1) || !point(control2) || !point(p))
                return false;
            path->cubicTo(control1, control2, p);
            lastCubicControl = control2;
            current = p;
            cubic = true;
            // A cubic curve ends a quadratic run, so a T after it does not mirror a stale point.
            quadratic = false;
        } else if (is('S')) {
            QPointF control2;
            QPointF p;
            if (!point(control2) || !point(p))
                return false;
            const QPointF control1 = cubic ? 2 * current - lastCubicControl : current;
            path->cubicTo(control1, control2, p);
            lastCubicControl = control2;
            current = p;
            cubic = true;
            quadratic = false;
        } else if (is('Z')) {
            path->closeSubpath();
            current = QPointF(0, 0);
            quadratic = cubic = false;
        }
        ++it;
    }
    return true;
}

} // namespace Pellor
