/*
 * Resolves a reference to a node of the defs element while reading, and hands rendering over to
 * that node. The target is looked up once, in fromReader(), so it must already be in the defs by
 * then; without a target _render() draws nothing.
 */
#include "svg/small/SvgUseNode.h"

#include "svg/small/SvgDefsNode.h"
#include "svg/small/SmallSvgLog.h"

#include <QDebug>
#include <QXmlStreamReader>

namespace Pellor {

SvgUseNode::SvgUseNode(SvgNode* parent, const QString& id, SvgDefsNode* defs)
    : SvgNode(parent, id)
    , m_defs(defs)
{
}

void SvgUseNode::fromReader(QXmlStreamReader* reader, Svg* document)
{
    QString reference;
    for (const QXmlStreamAttribute& attribute : reader->attributes()) {
        if (attribute.qualifiedName() == QLatin1String("xlink:href")) {
            reference = attribute.value().toString();
            break;
        }
    }
    // Only references into the same document are followed: "#a" looks up the id "a".
    if (reference.startsWith(QLatin1Char('#')) && m_defs != nullptr) {
        if (SvgNode* target = m_defs->childById(reference.mid(1), false)) {
            // Use nodes in the defs may name earlier ones: a long chain would draw
            // through as many nested calls.
            const auto* targetUse = qobject_cast<SvgUseNode*>(target);
            // A target that is no use node gives length 1. A target use of length 64 would give
            // 65, which is refused, so m_target stays null.
            const int chainLength = targetUse != nullptr ? targetUse->m_chainLength + 1 : 1;
            if (chainLength > maximumChainLength) {
                qCWarning(lcSmallSvg) << "SVG use element" << reference << "ends a chain of more than"
                                      << maximumChainLength << "references and is not drawn";
            } else {
                m_target = target;
                m_chainLength = chainLength;
                // The use node reports its target's type from here on, already while the base
                // class reads the attributes.
                setType(target->type());
            }
        }
    }
    SvgNode::fromReader(reader, document);
}

void SvgUseNode::_render(QPainter* painter)
{
    if (m_target != nullptr)
        m_target->_render(painter);
}

} // namespace Pellor
