#pragma once
#include "svg/tiny/nodes/QSvgNode.h"

#include <QPointF>
#include <QSizeF>
#include <QVector>

namespace Pellor {

class QSvgTspan;

/**
    A text ("text") anchored at a point, or a text area ("textArea") that
    wraps its text inside a width and stops at a height. Its spans (tspans
    and plain chunks) are laid out together with fonts of about 100 pixels
    under a painter scaled back by the same factor.
*/
class QSvgText : public QSvgNode
{
public:
    enum WhitespaceMode
    {
        Default = 0,
        Preserve = 1
    };

    /** The span entry that marks a line break ("tbreak"). */
    static QSvgTspan* const LINEBREAK;

    QSvgText(QSvgNode* parent, const QPointF& coord);
    ~QSvgText() override;

    void draw(QPainter* painter, QSvgExtraStates& states) override;
    Type type() const override;

    /** Makes this a text area of the size (0 in a dimension: no limit in it). */
    void setTextArea(const QSizeF& size);
    QSizeF textArea() const { return m_size; }

    /** Appends a plain chunk of text in the current white-space mode. */
    void addText(const QString& text);
    /** Appends a tspan (taking ownership) or LINEBREAK. */
    void addTspan(QSvgTspan* tspan) { m_tspans.append(tspan); }
    const QVector<QSvgTspan*>& tspans() const { return m_tspans; }

    void setWhitespaceMode(WhitespaceMode mode) { m_mode = mode; }
    WhitespaceMode whitespaceMode() const { return m_mode; }
    const QPointF& coord() const { return m_coord; }

private:
    QPointF m_coord;
    QVector<QSvgTspan*> m_tspans;
    Type m_type = TextType;
    QSizeF m_size {0, 0};
    WhitespaceMode m_mode = Default;
};

} // namespace Pellor
