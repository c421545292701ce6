#pragma once
#include "svg/tiny/nodes/QSvgNode.h"
#include "svg/tiny/nodes/QSvgText.h"

namespace Pellor {

/**
    A run of text inside a text node: a "tspan" element, or a plain chunk of
    character data the text node made. The text node draws it.
*/
class QSvgTspan : public QSvgNode
{
public:
    /** isTspan tells a real tspan element from a plain text chunk. */
    explicit QSvgTspan(QSvgNode* parent, bool isTspan = true);

    void draw(QPainter* painter, QSvgExtraStates& states) override;
    Type type() const override;

    void addText(const QString& text) { m_text += text; }
    const QString& text() const { return m_text; }
    void setWhitespaceMode(QSvgText::WhitespaceMode mode) { m_mode = mode; }
    QSvgText::WhitespaceMode whitespaceMode() const { return m_mode; }
    bool isTspan() const { return m_isTspan; }

private:
    QString m_text;
    QSvgText::WhitespaceMode m_mode = QSvgText::Default;
    bool m_isTspan;
};

} // namespace Pellor
