#pragma once
#include <QPainterPath>
#include <QStringRef>
#include <QTransform>

namespace Pellor {

/** Appends the path data of a "d" attribute; stops at the first character that is no command. */
void parsePathDataFast(const QStringRef& data, QPainterPath& path);

/** Appends one elliptical arc from (curx, cury) to (x, y) as cubic segments. */
void pathArc(QPainterPath& path, double rx, double ry, double xAxisRotation, int largeArcFlag, int sweepFlag, double x,
             double y, double curx, double cury);

/** Reads a transform list; reading stops at the first malformed item. Empty text: the identity. */
QTransform parseTransformationMatrix(const QStringRef& value);

} // namespace Pellor
