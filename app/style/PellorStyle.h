#pragma once
// The widget style of the classic widgets inside the skin: the widget browser and its menus.
#include "foundation/base/refptr.h"
#include "foundation/state/Property.h"

#include <QBasicTimer>
#include <QPixmap>
#include <QProxyStyle>
#include <QSize>
#include <QString>

#include <memory>

class PellorFontProperty;
class PellorScriptRoot;
class QObjColorProperty;
class StateMap;

namespace Pellor {
class QSvgRenderer;
}

/** value times the display's scale factor, which is read once per process. */
double pellorStyleDpiScaled(double value);
/** Puts factor in place of the display's scale factor (tests); a factor of 0 or less has the
    display read again at the next use. */
void pellorStyleSetScaleFactor(double factor);

/**
    Draws the browser's widgets (tree and list views, header views, scroll bars, splitters)
    and its context menus in the skin's look, over Qt's "Windows" style: pill-shaped scroll
    bar handles without arrow buttons, header sections with dot delimiters and the skin's
    sort triangle, the skin's check mark in menus, and tool tips in the scheme's colours and
    font. The browser sets it on its widgets; it is not the application's style.

    The colours come from the widgets' palettes and, for tool tips, from the scheme
    properties, read at every draw. The two pictures come from the current skin's "Svg"
    folder and are rendered again after every change of "/GUI/SelectSkin", once per pass of
    the event loop however many changes came; until the first change they are null and
    nothing is drawn in their place.

    GUI thread only.
*/
class PellorStyle : public QProxyStyle, public Property::Observer
{
    Q_OBJECT

public:
    /** Observes "/GUI/SelectSkin" of root's map and fetches the tool-tip wrappers from root;
        renders nothing yet. */
    explicit PellorStyle(PellorScriptRoot* root);
    ~PellorStyle() override;
    PellorStyle(const PellorStyle&) = delete;
    PellorStyle& operator=(const PellorStyle&) = delete;

    void polish(QWidget* widget) override;
    using QProxyStyle::polish;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    QRect subElementRect(SubElement element, const QStyleOption* option,
                         const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl subControl,
                         const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;

    /** A change of "/GUI/SelectSkin" renders the pictures at the next pass of the event loop. */
    void stateChanged(Property* property) override;

    /** Renders the pictures from the current skin's "Svg" folder and repaints every widget. */
    void updateSkin();
    /** The SVG file drawn whole into a transparent pixmap of size; null (logged) when the
        file does not load. */
    QPixmap renderSvg(const QString& path, const QSize& size);

    /** The sort indicator of header sections, 12 x 12. */
    QPixmap triangle() const { return m_triangle; }
    /** The check mark of selected menu items, 10 x 10. */
    QPixmap checkMark() const { return m_checkMark; }
    /** The check mark of the other menu items: the check mark's colours inverted. */
    QPixmap invertedCheckMark() const { return m_invertedCheckMark; }

protected:
    /** The skin timer's events are this style's own; Qt's proxy hands every other event to
        the style below. */
    bool event(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    PellorScriptRoot* m_scriptRoot;
    zem::refptr<StateMap> m_stateMap;
    zem::refptr<Property> m_skinProperty;
    QObjColorProperty* m_toolTipBackground = nullptr;
    QObjColorProperty* m_toolTipText = nullptr;
    PellorFontProperty* m_toolTipFont = nullptr;
    std::unique_ptr<Pellor::QSvgRenderer> m_renderer;
    QBasicTimer m_skinTimer;
    QPixmap m_triangle;
    QPixmap m_checkMark;
    QPixmap m_invertedCheckMark;
    int m_sliderMinimum = 0;
};
