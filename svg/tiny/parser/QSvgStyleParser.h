#pragma once
#include <QString>

namespace Pellor {

class QSvgHandler;
class QSvgNode;
struct QSvgAttributes;

/** Turns an element's presentation attributes into style properties, visibility and display mode of its node. */
bool parseStyle(QSvgNode* node, const QSvgAttributes& attributes, QSvgHandler* handler);

/** The id of a paint reference, from the text after "url". */
QString idFromUrl(const QString& url);

} // namespace Pellor
