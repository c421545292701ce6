#pragma once
// The text item of the skins, laid out and drawn at the screen's resolution.
#include <QColor>
#include <QFont>
#include <QQuickItem>
#include <QString>

#include <memory>

class ScalableTextPrivate;
class QPainter;

/**
    QML "ScalableText": plain, styled or rich text with the properties of QML's Text, drawn
    straight through the painter at every paint, so that a scaled skin shows glyphs at the
    screen's resolution instead of an enlarged picture. implicitWidthFromString gives the
    item a fixed implicit width taken from a sample string (a tempo display that must not
    jump as its digits change).

    Its own rules where they differ from Text: the horizontal alignment of plain and styled
    text is fixed in the layout, so a width change that needs no new layout leaves the lines
    where they were; style and styleColor only enlarge the drawn area by 2 (the text is
    drawn plain); while clip is false text larger than the item is cut at its edges, while
    clip is true it is not. A rich text's images load through the QML engine; an image that
    fails is reported once per URL for the whole process. GUI thread only.
*/
class ScalableText : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY fontChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(TextStyle style READ style WRITE setStyle NOTIFY styleChanged)
    Q_PROPERTY(QColor styleColor READ styleColor WRITE setStyleColor NOTIFY styleColorChanged)
    Q_PROPERTY(HAlignment horizontalAlignment READ hAlign WRITE setHAlign NOTIFY horizontalAlignmentChanged)
    Q_PROPERTY(VAlignment verticalAlignment READ vAlign WRITE setVAlign NOTIFY verticalAlignmentChanged)
    Q_PROPERTY(WrapMode wrapMode READ wrapMode WRITE setWrapMode NOTIFY wrapModeChanged)
    Q_PROPERTY(TextFormat textFormat READ textFormat WRITE setTextFormat NOTIFY textFormatChanged)
    Q_PROPERTY(TextElideMode elide READ elideMode WRITE setElideMode NOTIFY elideModeChanged)
    Q_PROPERTY(qreal paintedWidth READ paintedWidth NOTIFY paintedSizeChanged)
    Q_PROPERTY(qreal paintedHeight READ paintedHeight NOTIFY paintedSizeChanged)
    Q_PROPERTY(bool clip READ clip WRITE setClip NOTIFY clipChanged)
    Q_PROPERTY(QString implicitWidthFromString READ implicitWidthFromString WRITE setImplicitWidthFromString)

public:
    enum HAlignment
    {
        AlignLeft = Qt::AlignLeft,
        AlignRight = Qt::AlignRight,
        AlignHCenter = Qt::AlignHCenter
    };
    Q_ENUM(HAlignment)
    enum VAlignment
    {
        AlignTop = Qt::AlignTop,
        AlignBottom = Qt::AlignBottom,
        AlignVCenter = Qt::AlignVCenter
    };
    Q_ENUM(VAlignment)
    enum TextStyle
    {
        Normal,
        Outline,
        Raised,
        Sunken
    };
    Q_ENUM(TextStyle)
    enum TextFormat
    {
        PlainText = Qt::PlainText,
        RichText = Qt::RichText,
        AutoText = Qt::AutoText,
        StyledText = 4
    };
    Q_ENUM(TextFormat)
    enum TextElideMode
    {
        ElideLeft = Qt::ElideLeft,
        ElideRight = Qt::ElideRight,
        ElideMiddle = Qt::ElideMiddle,
        ElideNone = Qt::ElideNone
    };
    Q_ENUM(TextElideMode)
    enum WrapMode
    {
        NoWrap = 0,
        WordWrap = 1,
        WrapAnywhere = 3,
        WrapAtWordBoundaryOrAnywhere = 4,
        Wrap = WrapAtWordBoundaryOrAnywhere
    };
    Q_ENUM(WrapMode)

    explicit ScalableText(QQuickItem* parent = nullptr);
    ~ScalableText() override;

    // Every setter does nothing for the value it holds; otherwise it stores the value,
    // lays out or repaints as needed and emits its signal.
    QString text() const;
    void setText(const QString& text);
    QFont font() const;
    /** Also takes the implicit-width string's width again with the new font. */
    void setFont(const QFont& font);
    QColor color() const;
    void setColor(const QColor& color);
    TextStyle style() const;
    void setStyle(TextStyle style);
    QColor styleColor() const;
    void setStyleColor(const QColor& color);
    HAlignment hAlign() const;
    /** Repaints only: plain and styled lines keep their place until the next layout. */
    void setHAlign(HAlignment alignment);
    VAlignment vAlign() const;
    void setVAlign(VAlignment alignment);
    WrapMode wrapMode() const;
    void setWrapMode(WrapMode mode);
    TextFormat textFormat() const;
    void setTextFormat(TextFormat format);
    TextElideMode elideMode() const;
    void setElideMode(TextElideMode mode);

    /** The implicit size: the laid-out text's, or the sample string's width. */
    qreal paintedWidth() const { return implicitWidth(); }
    qreal paintedHeight() const { return implicitHeight(); }

    /** Sets the implicit width to the string's width in the font at once and keeps it
        through later layouts; an empty string sets 0 and hands the width back to them. */
    void setImplicitWidthFromString(const QString& sample);
    /** The sample string last set (QML needs a read side; skins only write it). */
    QString implicitWidthFromString() const;

    /** The number of a rich text's images still loading. */
    int resourcesLoading() const;

    /** Where the text is drawn, in item units: the laid-out size (plus 2 each way for a
        style other than Normal), placed by the alignments. */
    QRectF boundingRect() const override;
    /** Whether the item's own text stays uncut by its edges (true) or is cut where it is
        larger than the item (false, the default). Qt Quick's clipping of the item is never
        switched on: a text item has no children to cut. */
    bool clip() const;
    void setClip(bool clip);

    /** Draws the text in item units through painter, whatever its transform. */
    void paint(QPainter* painter);

signals:
    void textChanged(const QString& text);
    void fontChanged(const QFont& font);
    void colorChanged(const QColor& color);
    void styleChanged(ScalableText::TextStyle style);
    void styleColorChanged(const QColor& color);
    void horizontalAlignmentChanged(ScalableText::HAlignment alignment);
    void verticalAlignmentChanged(ScalableText::VAlignment alignment);
    void wrapModeChanged();
    void textFormatChanged(ScalableText::TextFormat textFormat);
    void elideModeChanged(ScalableText::TextElideMode mode);
    void paintedSizeChanged();
    void clipChanged(bool clip);
    void linkActivated(const QString& link);

protected:
    void componentComplete() override;
    void geometryChanged(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    friend class ScalableTextPrivate;
    friend class ScalableTextDocumentWithImageResources;
    std::unique_ptr<ScalableTextPrivate> d;
};
