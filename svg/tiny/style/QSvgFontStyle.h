#pragma once
#include "svg/tiny/style/QSvgRefCounter.h"
#include "svg/tiny/style/QSvgStyleProperty.h"

#include <QFont>

namespace Pellor {

class QSvgFont;
class QSvgTinyDocument;

/**
    The font of a node and its text: family, size, style, variant, weight and
    text anchor, and the SVG font drawn with when the family names one. Only
    the values that were set change anything.
*/
class QSvgFontStyle : public QSvgStyleProperty
{
public:
    /** A font style over an SVG font (may be null) of the document. */
    QSvgFontStyle(QSvgFont* font, QSvgTinyDocument* document);
    QSvgFontStyle();
    ~QSvgFontStyle() override;

    void apply(QPainter* painter, const QSvgNode* node, QSvgExtraStates& states) override;
    void revert(QPainter* painter, QSvgExtraStates& states) override;
    Type type() const override;

    void setFamily(const QString& family);
    void setSize(double pointSize);
    void setStyle(QFont::Style style);
    void setVariant(QFont::Capitalization variant);
    /** An SVG numeric weight, or -1 for "lighter" and 1 for "bolder". */
    void setWeight(int weight);
    void setTextAnchor(Qt::Alignment anchor);

    /** The QFont weight of an SVG numeric weight. */
    static int SVGToQtWeight(int weight);

    QSvgFont* svgFont() const { return m_svgFont.data(); }
    QSvgTinyDocument* doc() const { return m_document; }
    const QFont& qfont() const { return m_qfont; }
    double pointSize() const { return m_pointSize; }
    int weight() const { return m_weight; }
    Qt::Alignment textAnchor() const { return m_textAnchor; }

    bool isFamilySet() const { return m_familySet; }
    bool isSizeSet() const { return m_sizeSet; }
    bool isStyleSet() const { return m_styleSet; }
    bool isVariantSet() const { return m_variantSet; }
    bool isWeightSet() const { return m_weightSet; }
    bool isTextAnchorSet() const { return m_textAnchorSet; }

private:
    // Held, not borrowed: a font the document did not register lives through its style.
    QSvgRefCounter<QSvgFont> m_svgFont;
    QSvgTinyDocument* m_document = nullptr;
    QFont m_qfont;
    double m_pointSize = 0.0;
    int m_weight = 400;
    Qt::Alignment m_textAnchor;

    QSvgFont* m_oldSvgFont = nullptr;
    QFont m_oldQFont;
    Qt::Alignment m_oldTextAnchor;
    int m_oldWeight = 400;

    bool m_familySet = false;
    bool m_sizeSet = false;
    bool m_styleSet = false;
    bool m_variantSet = false;
    bool m_weightSet = false;
    bool m_textAnchorSet = false;
};

} // namespace Pellor
