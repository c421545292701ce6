#pragma once
// A font declared once in a skin, its point size corrected for the screen's density.
#include <QFont>
#include <QQuickItem>
#include <QString>

/**
    QML "ZEMFont": a skin declares a font once and hands it to text items by binding
    (font: statusFont.font). Every point size written is multiplied by a density factor,
    96 / the primary screen's physical horizontal DPI (a DPI below 1 counts as 1), taken
    once when the item is made: on a dense screen the text keeps its physical size. Nothing
    else is scaled. The item has no size, draws nothing and takes no input.

    Every write emits fontChanged(), also when nothing changed, and fontChanged() notifies
    every property. GUI thread only.
*/
class ZemDeclarativeFont : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QFont font READ getFont NOTIFY fontChanged)
    Q_PROPERTY(float pointSizeF READ getPointSizeF WRITE setPointSizeF NOTIFY fontChanged)
    Q_PROPERTY(int weight READ getWeight WRITE setWeight NOTIFY fontChanged)
    Q_PROPERTY(QString family READ getFamily WRITE setFamily NOTIFY fontChanged)
    Q_PROPERTY(qreal letterSpacing READ getLetterSpacing WRITE setLetterSpacing NOTIFY fontChanged)
    Q_PROPERTY(int capitalization READ getCapitalization WRITE setCapitalization NOTIFY fontChanged)

public:
    explicit ZemDeclarativeFont(QQuickItem* parent = nullptr);

    /** A copy of the font. */
    QFont getFont() const { return m_font; }

    /** The corrected size: the density factor times the value last written. */
    float getPointSizeF() const;
    /** The font's point size becomes the density factor times size (single precision); a
        size that is not above 0 is refused with a logged error and changes nothing. */
    void setPointSizeF(float size);

    /** QFont's scale 0 to 99 (QML's Font.Bold is 75); another value is refused with a
        logged error and changes nothing. */
    int getWeight() const { return m_font.weight(); }
    void setWeight(int weight);

    QString getFamily() const { return m_font.family(); }
    void setFamily(const QString& family);

    /** Absolute spacing in pixels, not scaled. */
    qreal getLetterSpacing() const { return m_font.letterSpacing(); }
    void setLetterSpacing(double spacing);

    /** QFont::Capitalization: 0 MixedCase, 1 AllUppercase, 2 AllLowercase, 3 SmallCaps,
        4 Capitalize; another value is refused with a logged error and changes nothing. */
    int getCapitalization() const { return static_cast<int>(m_font.capitalization()); }
    void setCapitalization(int capitalization);

    /** 96 / the physical DPI read when this item was made. */
    float densityFactor() const { return m_densityFactor; }

    /** The physical DPI items made from now on read in place of the screen's (tests and
        screens that report nonsense); a negative value returns to the screen's. */
    static void setPhysicalDpiOverride(qreal dpi);

signals:
    void fontChanged();

private:
    QFont m_font;
    float m_densityFactor = 1.0f;
};
