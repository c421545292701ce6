#pragma once
// The data and the layout work of a ScalableText.
#include "gui/DevicePixelPaintedItem.h"
#include "gui/text/ScalableText.h"

#include <QSize>
#include <QTextLayout>

class ScalableTextDocumentWithImageResources;

/** Draws its text item's text over the item's area and the text's drawn area together. */
class ScalableTextCanvas : public DevicePixelPaintedItem
{
public:
    explicit ScalableTextCanvas(ScalableText* text);
    void paint(QPainter* painter) override;

private:
    ScalableText* m_text;
};

class ScalableTextPrivate
{
public:
    explicit ScalableTextPrivate(ScalableText* item);

    /** Lays the text out anew (once complete) and takes its size. */
    void updateLayout();
    /** Takes the size of the laid-out text: implicit size, baseline, painted size. */
    void updateSize();
    /** The lines of plain and styled text, aligned; their size. */
    QSize setupTextLayout();
    /** Rich text is on for RichText, and for AutoText that looks like it. */
    bool decideRichText() const;
    void ensureDocument();
    /** Rich text's document gets the item's text. */
    void setDocumentText();
    /** The rich text's last image arrived. */
    void imagesLoaded();
    /** Repaint, once complete. */
    void repaint();
    /** Moves the canvas over the drawn area and has it drawn again. */
    void updateCanvas();

    ScalableText* q;

    QString implicitWidthString;
    QString text;
    QFont font;
    QColor color = QColor(Qt::black);
    ScalableText::TextStyle style = ScalableText::Normal;
    QColor styleColor;
    QString activeLink;
    ScalableText::HAlignment hAlign = ScalableText::AlignLeft;
    ScalableText::VAlignment vAlign = ScalableText::AlignTop;
    ScalableText::TextElideMode elideMode = ScalableText::ElideNone;
    bool layoutPending = true;
    bool richText = false;
    bool singleLine = false;
    bool internalWidthUpdate = false;
    bool clip = false;
    ScalableTextDocumentWithImageResources* document = nullptr;
    QTextLayout layout;
    QSize cachedLayoutSize = QSize(-1, -1);
    ScalableText::TextFormat format = ScalableText::AutoText;
    ScalableText::WrapMode wrapMode = ScalableText::NoWrap;

    ScalableTextCanvas* canvas = nullptr;
};
