#pragma once
// A text property read and written as a colour.
#include "app/qml/QObjProperty.h"

#include <QColor>

/**
    Shows a text property as a colour and writes colours back as text.

    The text is read as "#RRGGBBAA" (alpha last) when it has that form, otherwise by
    QColor's named-colour rules (an unknown text gives an invalid colour); a property that
    holds no text reads as red. Every setter tells QML, then writes the colour as
    textFromColor() when the property holds a text; the property's answer is read back, so
    QML ends on the colour the text describes.
*/
class QObjColorProperty : public QObjProperty
{
    Q_OBJECT
    Q_PROPERTY(QColor color READ getColor WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(int red READ red WRITE setRed NOTIFY colorChanged)
    Q_PROPERTY(int green READ green WRITE setGreen NOTIFY colorChanged)
    Q_PROPERTY(int blue READ blue WRITE setBlue NOTIFY colorChanged)
    Q_PROPERTY(int hue READ hue WRITE setHue NOTIFY colorChanged)
    Q_PROPERTY(int saturation READ saturation WRITE setSaturation NOTIFY colorChanged)
    Q_PROPERTY(int value READ value WRITE setValue NOTIFY colorChanged)
    Q_PROPERTY(int alpha READ alpha WRITE setAlpha NOTIFY colorChanged)

public:
    /** Exists for the declarative engine only (a fatal misuse). */
    QObjColorProperty();
    /** Wraps property and reads its colour. */
    explicit QObjColorProperty(Property* property, QObject* parent = nullptr);
    ~QObjColorProperty() override;

    void stateChanged(Property* property) override;

    /** The current colour. */
    Q_INVOKABLE QColor getColor() const { return m_currentColor; }

    int red() const { return m_currentColor.red(); }
    int green() const { return m_currentColor.green(); }
    int blue() const { return m_currentColor.blue(); }
    int hue() const { return m_currentColor.hue(); }
    int saturation() const { return m_currentColor.saturation(); }
    int value() const { return m_currentColor.value(); }
    int alpha() const { return m_currentColor.alpha(); }

    /** The colour a text reads as, by the wrapper's rules. */
    static QColor colorFromText(const QString& text);
    /** The text the setters write: "#rrggbb", or "#rrggbbaa" when the colour is not opaque,
        so that an alpha set from QML survives the read back. */
    static QString textFromColor(const QColor& color);

public slots:
    void setColor(const QColor& color);
    void setRed(int red);
    void setGreen(int green);
    void setBlue(int blue);
    void setHue(int hue);
    void setSaturation(int saturation);
    void setValue(int value);
    void setAlpha(int alpha);

signals:
    /** After every change of the property and every setter. */
    void colorChanged();

private:
    void readColor();
    void store(const QColor& color);

    QColor m_currentColor;
};
