/*
 * Turns the text of path data and transform lists into Qt geometry. The path reader walks the text
 * one command at a time, gathers the run of numbers behind each letter into an array, then
 * consumes that array one operand set per pass while tracking the current point, the subpath start
 * and the last control point. Arcs take a separate operand scanner, because their flags may be
 * written without separators, and are then converted to cubic curves by pathArc. The transform
 * reader is independent of the path code and folds each item of its list into one matrix. Both
 * readers keep what they built before malformed input and report no error.
 */
#include "svg/tiny/parser/QSvgPathData.h"

#include "svg/tiny/parser/QSvgValues.h"

#include <QVarLengthArray>

#include <cmath>

namespace Pellor {

namespace {

// Pi / 180. Needed for the arc rotation and the skew angles, which go to the standard
// trigonometric functions; QTransform::rotate takes degrees itself.
const double degToRad = 0.017453292519943295;

// Tells the path reader whether a character followed by numbers can be carried out. Each letter
// listed here needs a case in the switch of parsePathDataFast.
bool isCommand(ushort c)
{
    switch (c) {
    case 'M':
    case 'm':
    case 'L':
    case 'l':
    case 'H':
    case 'h':
    case 'V':
    case 'v':
    case 'C':
    case 'c':
    case 'S':
    case 's':
    case 'Q':
    case 'q':
    case 'T':
    case 't':
    case 'A':
    case 'a':
    case 'Z':
    case 'z': return true;
    default: return false;
    }
}

/**
    The operands of an arc run: seven numbers a set, the fourth and fifth of which are
    flags. A flag is the single character "0" or "1", so "0 00-3.77-3.76" is the rotation,
    two flags and an end point, as path optimisers write it. A flag written any other way
    ("1.0", "-1") is read as a number, as before.
*/
void parseArcArguments(const QChar*& str, QVarLengthArray<double, 8>& array)
{
    // Passes over blanks with at most one comma among them. The terminating NUL is neither, so the
    // loops stop there without an end pointer.
    auto skipSeparator = [&] {
        while (str->isSpace())
            ++str;
        if (str->unicode() == ',')
            ++str;
        while (str->isSpace())
            ++str;
    };
    skipSeparator();
    // The index is the position within a set of seven and wraps around, so one letter may carry
    // several arcs and the flags are still found at positions 3 and 4 of each.
    for (int index = 0;; index = (index + 1) % 7) {
        const ushort c = str->unicode();
        const bool flag = index == 3 || index == 4;
        // Looking one character ahead is within bounds, since the text ends in a NUL. A following
        // point or exponent means a longer number such as "0.5", which goes to the number reader
        // whole.
        if (flag && (c == '0' || c == '1') && str[1].unicode() != '.' && str[1].unicode() != 'e'
            && str[1].unicode() != 'E') {
            // Exactly one character is consumed, so "01" gives the two flags 0 and 1; read as a
            // number it would give a single 1 and shift every later operand by one place.
            array.append(c - '0');
            ++str;
        } else if (isNumberStart(*str)) {
            array.append(toDouble(str));
        } else {
            // The pointer stays on the character that ended the run, where the caller looks for
            // its next command. An incomplete last set stays in the array and is dropped by the
            // caller's count check.
            return;
        }
        skipSeparator();
    }
}

} // namespace

// Maps the ellipse to a unit circle, finds the circle's centre and the angles of both ends there,
// and maps cubic pieces back. The path must already stand at (curx, cury), because cubicTo starts
// from the path's own position and these arguments serve only the calculation.
void pathArc(QPainterPath& path, double rx, double ry, double xAxisRotation, int largeArcFlag, int sweepFlag, double x,
             double y, double curx, double cury)
{
    rx = std::abs(rx);
    ry = std::abs(ry);
    // A zero radius has no ellipse: the arc is the straight line to its end.
    if (rx == 0.0 || ry == 0.0 || !std::isfinite(rx) || !std::isfinite(ry)) {
        // With both ends at the same point there is not even a line to add.
        if (x != curx || y != cury)
            path.lineTo(x, y);
        return;
    }

    const double theta = xAxisRotation * degToRad;
    const double sinTh = std::sin(theta);
    const double cosTh = std::cos(theta);

    // Half the chord, turned into the axes of the ellipse, shows whether the radii can span it. A
    // check above 1 means they can't, and both grow by its square root so their ratio is kept.
    // With radii 1 and ends (0, 0) and (4, 0), dx is -2, check is 4 and the radii become 2.
    const double dx = (curx - x) / 2.0;
    const double dy = (cury - y) / 2.0;
    const double dx1 = cosTh * dx + sinTh * dy;
    const double dy1 = -sinTh * dx + cosTh * dy;
    const double check = dx1 * dx1 / (rx * rx) + dy1 * dy1 / (ry * ry);
    if (check > 1) {
        rx = rx * std::sqrt(check);
        ry = ry * std::sqrt(check);
    }

    // These four factors undo the rotation and divide by the radii, so the ellipse becomes a
    // circle of radius 1. They must be computed after the radii were enlarged.
    const double a00 = cosTh / rx;
    const double a01 = sinTh / rx;
    const double a10 = -sinTh / ry;
    const double a11 = cosTh / ry;
    const double x0 = a00 * curx + a01 * cury;
    const double y0 = a10 * curx + a11 * cury;
    const double x1 = a00 * x + a01 * y;
    const double y1 = a10 * x + a11 * y;

    // The squared chord length on the unit circle. Coinciding ends give 0 and draw nothing; the
    // negated comparison also catches NaN, and both would otherwise spoil the division below.
    const double d = (x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0);
    if (!(d > 0.0) || !std::isfinite(d))
        return;
    // The squared distance from the chord's midpoint to the centre, as a fraction of the squared
    // chord. When the chord is a full diameter d is 4 and the result is 0; rounding can push it
    // just below, which would make the square root NaN.
    double sfactorSq = 1.0 / d - 0.25;
    if (sfactorSq < 0)
        sfactorSq = 0;
    double sfactor = std::sqrt(sfactorSq);
    // Two unit circles pass through both ends, one centre on each side of the chord, and the sign
    // picks one. For radii 1 from (0, 0) to (1, 1) with large 0 and sweep 1, d is 2, the factor
    // stays +0.5 and the centre is (0, 1).
    if (sweepFlag == largeArcFlag)
        sfactor = -sfactor;
    const double xc = 0.5 * (x0 + x1) - sfactor * (y1 - y0);
    const double yc = 0.5 * (y0 + y1) + sfactor * (x1 - x0);

    const double th0 = std::atan2(y0 - yc, x0 - xc);
    const double th1 = std::atan2(y1 - yc, x1 - xc);
    double thArc = th1 - th0;
    // atan2 yields angles from -pi to pi, so the difference may run the wrong way round. A full
    // turn is added or taken off to match the sweep: from 170 to -170 degrees the difference is
    // -340, which becomes +20 when sweep is set.
    if (thArc < 0 && sweepFlag)
        thArc += 6.283185307179586;
    else if (thArc > 0 && !sweepFlag)
        thArc -= 6.283185307179586;

    // The divisor is a quarter turn plus 0.001, so rounding can't split an exact quarter into two
    // pieces. A full turn gives 3.997, hence 4 pieces. The range check also keeps NaN away from
    // the cast and drops an arc of angle zero.
    const double segmentsReal = std::ceil(std::abs(thArc / 1.5717963267948964));
    if (!std::isfinite(segmentsReal) || segmentsReal < 1 || segmentsReal > 8)
        return;
    const int segments = int(segmentsReal);

    for (int i = 0; i < segments; ++i) {
        const double a = th0 + i * thArc / segments;
        const double b = th0 + (i + 1) * thArc / segments;
        const double thHalf = 0.5 * (b - a);
        const double sinHalfHalf = std::sin(thHalf * 0.5);
        // The length of the control arms that makes a cubic follow the unit circle, equal to 4/3
        // of the tangent of a quarter of the piece's angle. For a quarter turn it is about 0.5523.
        const double t = (8.0 / 3.0) * sinHalfHalf * sinHalfHalf / std::sin(thHalf);
        const double p1u = xc + std::cos(a) - t * std::sin(a);
        const double p1v = yc + std::sin(a) + t * std::cos(a);
        const double p3u = xc + std::cos(b);
        const double p3v = yc + std::sin(b);
        const double p2u = p3u + t * std::sin(b);
        const double p2v = p3v - t * std::cos(b);
        // The way back from the unit circle: scale by the radii, then rotate. This is the inverse
        // of the a00 to a11 factors, so it must use the same enlarged radii.
        auto mapX = [&](double u, double v) { return cosTh * rx * u - sinTh * ry * v; };
        auto mapY = [&](double u, double v) { return sinTh * rx * u + cosTh * ry * v; };
        path.cubicTo(mapX(p1u, p1v), mapY(p1u, p1v), mapX(p2u, p2v), mapY(p2u, p2v), mapX(p3u, p3v), mapY(p3u, p3v));
    }
}

// Coordinates start from (0, 0) whatever the path already holds, so a leading relative command is
// measured from there. Data that ends early or breaks off leaves the pieces already appended in
// place.
void parsePathDataFast(const QStringRef& dataRef, QPainterPath& path)
{
    // The number reader needs a NUL after the characters, which a reference does not promise.
    const QString data = dataRef.toString();
    const QChar* str = data.constData();
    const QChar* end = str + data.size();

    double x0 = 0, y0 = 0; // start of the current subpath
    double x = 0, y = 0;   // current point
    // The command of the last operand set handled. It decides whether ctrlPt may be reflected by a
    // following S or T; the initial 0 matches no curve.
    char lastMode = 0;
    // The last control point in absolute coordinates. Lines, moves and arcs leave it stale, so it
    // is to be read only after lastMode was checked.
    QPointF ctrlPt;
    QVarLengthArray<double, 8> arg;

    while (str != end) {
        // Stops on the last character rather than past it, so the test below can tell trailing
        // blanks from a final command such as "z".
        while (str->isSpace() && (str + 1) != end)
            ++str;
        if (str->isSpace()) // only blanks were left
            break;
        QChar pathElem = *str;
        ++str;
        arg.clear();
        if (pathElem == QLatin1Char('a') || pathElem == QLatin1Char('A'))
            parseArcArguments(str, arg);
        else
            parseNumbersArray(str, arg);
        // Z takes no operands, but the loop below runs only while some are left. The dummy value
        // gives it a pass.
        if (pathElem == QLatin1Char('z') || pathElem == QLatin1Char('Z'))
            arg.append(0);
        // An unknown character without numbers behind it adds nothing, and reading goes on with
        // the next one.
        if (!isCommand(pathElem.unicode()) && !arg.isEmpty())
            return; // no command: what came before stays
        int count = arg.size();
        const double* num = arg.constData();
        // Each pass uses up one operand set or discards leftovers, so the loop ends. The array
        // must not change meanwhile, since num points into it.
        while (count > 0) {
            // Taken anew for each set, so repeated relative operands build on one another: "h5 5"
            // from x = 0 draws to 5 and then to 10.
            double offsetX = x;
            double offsetY = y;
            switch (pathElem.unicode()) {
            case 'm':
            case 'M': {
                if (count < 2) {
                    num++;
                    count--;
                    break;
                }
                const bool relative = pathElem == QLatin1Char('m');
                x = x0 = num[0] + (relative ? offsetX : 0);
                y = y0 = num[1] + (relative ? offsetY : 0);
                num += 2;
                count -= 2;
                path.moveTo(x0, y0);
                // The rest of the run is read as lines.
                pathElem = relative ? QLatin1Char('l') : QLatin1Char('L');
                break;
            }
            case 'z':
            case 'Z':
                // The current point returns to the subpath start, from where a following relative
                // command is measured.
                x = x0;
                y = y0;
                count--;
                num++;
                path.closeSubpath();
                break;
            case 'l':
            case 'L': {
                // A lone coordinate is dropped: "L10 20 30" draws one line and ignores the 30.
                if (count < 2) {
                    num++;
                    count--;
                    break;
                }
                const bool relative = pathElem == QLatin1Char('l');
                x = num[0] + (relative ? offsetX : 0);
                y = num[1] + (relative ? offsetY : 0);
                num += 2;
                count -= 2;
                path.lineTo(x, y);
                break;
            }
            case 'h':
            case 'H':
                x = num[0] + (pathElem == QLatin1Char('h') ? offsetX : 0);
                num++;
                count--;
                path.lineTo(x, y);
                break;
            case 'v':
            case 'V':
                y = num[0] + (pathElem == QLatin1Char('v') ? offsetY : 0);
                num++;
                count--;
                path.lineTo(x, y);
                break;
            case 'c':
            case 'C': {
                // An incomplete set is discarded whole, while complete sets before it have already
                // been drawn.
                if (count < 6) {
                    num += count;
                    count = 0;
                    break;
                }
                const double ox = pathElem == QLatin1Char('c') ? offsetX : 0;
                const double oy = pathElem == QLatin1Char('c') ? offsetY : 0;
                const QPointF c1(num[0] + ox, num[1] + oy);
                const QPointF c2(num[2] + ox, num[3] + oy);
                const QPointF e(num[4] + ox, num[5] + oy);
                num += 6;
                count -= 6;
                path.cubicTo(c1, c2, e);
                ctrlPt = c2;
                x = e.x();
                y = e.y();
                break;
            }
            case 's':
            case 'S': {
                if (count < 4) {
                    num += count;
                    count = 0;
                    break;
                }
                const double ox = pathElem == QLatin1Char('s') ? offsetX : 0;
                const double oy = pathElem == QLatin1Char('s') ? offsetY : 0;
                QPointF c1;
                // After another cubic the first control point mirrors the last one about the
                // current point, which keeps the join smooth: at (10, 0) with last control (8, 4)
                // it is (12, -4). After anything else, quadratics included, it is the current
                // point itself.
                if (lastMode == 'c' || lastMode == 'C' || lastMode == 's' || lastMode == 'S')
                    c1 = QPointF(2 * x - ctrlPt.x(), 2 * y - ctrlPt.y());
                else
                    c1 = QPointF(x, y);
                const QPointF c2(num[0] + ox, num[1] + oy);
                const QPointF e(num[2] + ox, num[3] + oy);
                num += 4;
                count -= 4;
                path.cubicTo(c1, c2, e);
                ctrlPt = c2;
                x = e.x();
                y = e.y();
                break;
            }
            case 'q':
            case 'Q': {
                if (count < 4) {
                    num += count;
                    count = 0;
                    break;
                }
                const double ox = pathElem == QLatin1Char('q') ? offsetX : 0;
                const double oy = pathElem == QLatin1Char('q') ? offsetY : 0;
                const QPointF c(num[0] + ox, num[1] + oy);
                const QPointF e(num[2] + ox, num[3] + oy);
                num += 4;
                count -= 4;
                path.quadTo(c, e);
                ctrlPt = c;
                x = e.x();
                y = e.y();
                break;
            }
            case 't':
            case 'T': {
                if (count < 2) {
                    num += count;
                    count = 0;
                    break;
                }
                const double ox = pathElem == QLatin1Char('t') ? offsetX : 0;
                const double oy = pathElem == QLatin1Char('t') ? offsetY : 0;
                const QPointF e(num[0] + ox, num[1] + oy);
                num += 2;
                count -= 2;
                QPointF c;
                if (lastMode == 'q' || lastMode == 'Q' || lastMode == 't' || lastMode == 'T')
                    c = QPointF(2 * x - ctrlPt.x(), 2 * y - ctrlPt.y());
                else
                    c = QPointF(x, y);
                path.quadTo(c, e);
                // Stores the mirrored point, so that a run of T sets keeps reflecting from one
                // curve to the next. Without a preceding quadratic the control point is the
                // current point and the curve is a straight line.
                ctrlPt = c;
                x = e.x();
                y = e.y();
                break;
            }
            case 'a':
            case 'A': {
                if (count < 7) {
                    num += count;
                    count = 0;
                    break;
                }
                const double ox = pathElem == QLatin1Char('a') ? offsetX : 0;
                const double oy = pathElem == QLatin1Char('a') ? offsetY : 0;
                const double rx = num[0];
                const double ry = num[1];
                const double xAxisRotation = num[2];
                const double largeArcFlag = num[3];
                const double sweepFlag = num[4];
                const double ex = num[5] + ox;
                const double ey = num[6] + oy;
                num += 7;
                count -= 7;
                auto flag = [](double value) {
                    // Out-of-range flags would overflow the cast; any non-zero value means set.
                    return std::isfinite(value) && std::abs(value) < 1e9 ? int(value) : 1;
                };
                pathArc(path, rx, ry, xAxisRotation, flag(largeArcFlag), flag(sweepFlag), ex, ey, x, y);
                // The requested end becomes the current point itself, not the end computed by
                // pathArc, so rounding does not build up over relative commands.
                x = ex;
                y = ey;
                break;
            }
            default: return;
            }
            lastMode = char(pathElem.toLatin1());
        }
    }
}

// Items are combined so that the last one in the list acts on a point first: "translate(10)
// scale(2)" takes x = 1 to 2 and then to 12. Each break below leaves the loop and returns the
// matrix of the items before the bad one.
QTransform parseTransformationMatrix(const QStringRef& value)
{
    QTransform matrix;
    if (value.isEmpty())
        return matrix;
    // Copied so that the text ends in a NUL, which parseNumbersArray relies on because it is given
    // no end pointer.
    const QString text = value.toString();
    const QChar* str = text.constData();
    const QChar* end = str + text.size();

    while (str < end) {
        if (str->isSpace() || *str == QLatin1Char(',')) {
            ++str;
            continue;
        }
        enum State
        {
            Matrix,
            Translate,
            Rotate,
            Scale,
            SkewX,
            SkewY
        };
        State state = Matrix;
        // Compares case-sensitively and moves the pointer only on a full match, so a failed try
        // leaves the next word the same starting point.
        auto takes = [&](const char* word) {
            const int length = int(qstrlen(word));
            if (end - str < length)
                return false;
            for (int i = 0; i < length; ++i) {
                if (str[i].unicode() != ushort(word[i]))
                    return false;
            }
            str += length;
            return true;
        };
        if (takes("matrix"))
            state = Matrix;
        else if (takes("translate"))
            state = Translate;
        else if (takes("rotate"))
            state = Rotate;
        else if (takes("scale"))
            state = Scale;
        else if (takes("skewX"))
            state = SkewX;
        else if (takes("skewY"))
            state = SkewY;
        else
            break;

        while (str < end && str->isSpace())
            ++str;
        if (str >= end || *str != QLatin1Char('('))
            break;
        ++str;
        QVarLengthArray<double, 8> points;
        parseNumbersArray(str, points);
        if (str >= end || *str != QLatin1Char(')'))
            break;
        ++str;

        if (state == Matrix) {
            if (points.count() != 6)
                break;
            // The new matrix stands on the left, as QTransform's own translate, rotate, scale and
            // shear do it. Swapping the factors would reverse the order for this item alone.
            matrix = QTransform(points[0], points[1], points[2], points[3], points[4], points[5]) * matrix;
        } else if (state == Translate) {
            if (points.count() == 1)
                matrix.translate(points[0], 0);
            else if (points.count() == 2)
                matrix.translate(points[0], points[1]);
            else
                break;
        } else if (state == Rotate) {
            if (points.count() == 1) {
                matrix.rotate(points[0]);
            } else if (points.count() == 3) {
                // Rotation about a given point: the centre is moved to the origin, turned and
                // moved back, so the centre itself stays where it is.
                matrix.translate(points[1], points[2]);
                matrix.rotate(points[0]);
                matrix.translate(-points[1], -points[2]);
            } else {
                break;
            }
        } else if (state == Scale) {
            if (points.count() == 1)
                matrix.scale(points[0], points[0]);
            else if (points.count() == 2)
                matrix.scale(points[0], points[1]);
            else
                break;
        } else if (state == SkewX) {
            if (points.count() != 1)
                break;
            // The shear factor is the tangent of the angle, so "skewX(45)" moves (0, 1) to (1, 1).
            matrix.shear(std::tan(points[0] * degToRad), 0);
        } else if (state == SkewY) {
            if (points.count() != 1)
                break;
            matrix.shear(0, std::tan(points[0] * degToRad));
        }
    }
    return matrix;
}

} // namespace Pellor
