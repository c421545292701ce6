#pragma once
#include "svg/small/SvgNode.h"

#include <QPainterPath>

#include <memory>

namespace Pellor {

/** A "path" element (and the node a "style" element leaves in the tree). */
class SvgPath : public SvgNode
{
    Q_OBJECT

public:
    SvgPath(SvgNode* parent, const QString& id);
    ~SvgPath() override;

    void fromReader(QXmlStreamReader* reader, Svg* document) override;
    void _render(QPainter* painter) override;

    /** The path read from "d"; null before the element is read. */
    const QPainterPath* path() const { return m_path.get(); }

    /**
        Appends SVG path data to the path: move, line, horizontal, vertical, quadratic
        and cubic commands (with their smooth forms) and close; arcs are passed over.
        False when the data ends inside a command; what came before stays.
    */
    static bool parsePath(QPainterPath* path, const QString& data, Svg* document);

private:
    std::unique_ptr<QPainterPath> m_path;
};

} // namespace Pellor
