#pragma once
#include "svg/small/SvgNode.h"

namespace Pellor {

/** A "defs" element: holds the nodes "use" elements refer to and draws nothing itself. */
class SvgDefsNode : public SvgNode
{
    Q_OBJECT

public:
    explicit SvgDefsNode(const QString& id);

    void fromReader(QXmlStreamReader* reader, Svg* document) override;
    void render(QPainter* painter) override;
};

} // namespace Pellor
