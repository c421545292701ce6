/*
 * Paints the browser's widgets by overriding a few style calls and leaving the rest to Qt's
 * "Windows" style. A skin change enters through stateChanged, which only starts a zero-length
 * timer; the timer event then leads through event and timerEvent to updateSkin, which fills the
 * pixmaps drawControl reads for check marks and sort arrows. Scroll bar geometry is worked out in
 * subControlRect alone, and drawComplexControl paints the handle from it, so what is seen and what
 * is clicked agree. The scale factor is shared by the whole process through one atomic, which the
 * constructor reads for the shortest scroll bar handle.
 */
#include "app/style/PellorStyle.h"

#include "app/AppLog.h"
#include "app/gui/PellorGUI.h"
#include "app/qml/PellorFontProperty.h"
#include "app/qml/QObjColorProperty.h"
#include "app/script/PellorScriptRoot.h"
#include "foundation/state/StateMap.h"
#include "svg/tiny/render/QSvgRenderer.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QMetaObject>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStyleFactory>
#include <QStyleOption>
#include <QThread>
#include <QTimerEvent>

#include <atomic>

namespace {

const char* const kRenderSvgSignature = "QPixmap PellorStyle::renderSvg(const QString &, const QSize &)";

// Below 0: not read yet.
std::atomic<double> g_scaleFactor {-1.0};

double displayScaleFactor()
{
    // A value of 0 or less means an empty cache. With no primary screen yet, 1.0 is stored and
    // stays in use until pellorStyleSetScaleFactor empties the cache.
    double factor = g_scaleFactor.load();
    if (factor <= 0.0) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        factor = screen != nullptr ? screen->devicePixelRatio() : 1.0;
        if (factor <= 0.0)
            factor = 1.0;
        g_scaleFactor.store(factor);
    }
    return factor;
}

/** The pen of the style's outlines: solid, square caps, bevel joins. */
QPen outlinePen(const QColor& color, qreal width)
{
    return QPen(QBrush(color), width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

/** pixmap with the red, green and blue bits of every pixel inverted, alpha kept. */
QPixmap invertedColours(const QPixmap& pixmap)
{
    // A check mark that failed to load stays null here too, which is what drawControl tests before
    // drawing.
    if (pixmap.isNull())
        return QPixmap();
    // ARGB32 keeps colour apart from alpha. In a premultiplied format the inverted colour of a
    // half-transparent pixel could exceed its alpha. Here 0x80FF0000 simply becomes 0x8000FFFF.
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] ^= 0x00FFFFFFu;
    }
    return QPixmap::fromImage(image);
}

} // namespace

double pellorStyleDpiScaled(double value)
{
    return value * displayScaleFactor();
}

void pellorStyleSetScaleFactor(double factor)
{
    // NaN fails the comparison and so also empties the cache. A style that already exists keeps
    // the slider minimum it worked out in its constructor.
    g_scaleFactor.store(factor > 0.0 ? factor : -1.0);
}

// The proxy style takes ownership of the "Windows" style. A null root is allowed: nothing is
// observed, the tool-tip pointers stay null, and polish and drawPrimitive then use the palette and
// font the tip already has.
PellorStyle::PellorStyle(PellorScriptRoot* root)
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Windows")))
    , m_scriptRoot(root)
    , m_stateMap(root != nullptr ? root->stateMap() : nullptr)
    , m_renderer(std::make_unique<Pellor::QSvgRenderer>())
{
    if (m_stateMap)
        m_skinProperty = m_stateMap->getProperty("/GUI/SelectSkin");
    if (m_scriptRoot != nullptr) {
        m_toolTipBackground = m_scriptRoot->getColorProperty(QStringLiteral("/Scheme/ToolTip/Background"));
        m_toolTipText = m_scriptRoot->getColorProperty(QStringLiteral("/Scheme/ToolTip/Font"));
        m_toolTipFont = m_scriptRoot->getPlatformFontProperty(QStringLiteral("/Scheme/Fonts/ToolTip"));
    }
    // Scaled once for the life of the style and cut to whole pixels: a factor of 1.5 gives 36, a
    // factor of 1.1 gives 26 from 26.4.
    m_sliderMinimum = int(pellorStyleDpiScaled(24.0));
    if (m_skinProperty)
        m_skinProperty->addObserver(this);
}

PellorStyle::~PellorStyle()
{
    m_skinTimer.stop();
    // The loop counts on removeObserver taking the property off the observed list. The local
    // reference keeps the property alive through that call, even when the list entry goes during
    // it.
    while (!observedProperties().empty()) {
        zem::refptr<Property> property = observedProperties().front();
        property->removeObserver(this);
    }
}

// A QBasicTimer has to be started in its object's thread, so a change from another thread is
// queued to this one first. Starting a running timer restarts it, so five changes before the next
// pass still leave one timeout.
void PellorStyle::stateChanged(Property* property)
{
    if (property != m_skinProperty.get())
        return;
    // The rendering waits for the event loop, so that a burst of changes renders once and
    // no SVG is read inside a property notification.
    if (QThread::currentThread() == thread())
        m_skinTimer.start(0, this);
    else
        QMetaObject::invokeMethod(
            this, [this] { m_skinTimer.start(0, this); }, Qt::QueuedConnection);
}

bool PellorStyle::event(QEvent* event)
{
    // QProxyStyle::event would pass the timer event to the base style, and updateSkin would not
    // run. Other timers, such as those of the base style, still take that way.
    if (event->type() == QEvent::Timer && static_cast<QTimerEvent*>(event)->timerId() == m_skinTimer.timerId()) {
        timerEvent(static_cast<QTimerEvent*>(event));
        return true;
    }
    return QProxyStyle::event(event);
}

void PellorStyle::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_skinTimer.timerId()) {
        // A QBasicTimer repeats until stopped, so without this the pictures would be rendered at
        // every pass of the event loop. Stopping before updateSkin also keeps a timer that a
        // change during the rendering may start.
        m_skinTimer.stop();
        updateSkin();
        return;
    }
    QProxyStyle::timerEvent(event);
}

// A picture that fails to load becomes null and replaces the earlier one; the old skin's picture
// is not kept. The inverted mark is made from the check mark and so has to come after it. The
// widgets are only scheduled for repainting here.
void PellorStyle::updateSkin()
{
    const QDir svg(PellorGUI::skinDir().filePath(QStringLiteral("Svg")));
    m_triangle = renderSvg(svg.filePath(QStringLiteral("Triangle.svg")), QSize(12, 12));
    m_checkMark = renderSvg(svg.filePath(QStringLiteral("Checkmark.svg")), QSize(10, 10));
    m_invertedCheckMark = invertedColours(m_checkMark);
    for (QWidget* widget : QApplication::allWidgets())
        widget->update();
}

QPixmap PellorStyle::renderSvg(const QString& path, const QSize& size)
{
    // One renderer serves all pictures, and each load replaces the document before it, so load and
    // render belong together.
    if (!m_renderer->load(path)) {
        qCDebug(lcApp) << "GUI:" << kRenderSvgSignature << "Failed to load SVG from:" << path;
        return QPixmap();
    }
    QPixmap pixmap(size);
    // A new pixmap's pixels are undefined until filled; the parts the drawing leaves open would
    // show garbage.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    m_renderer->render(&painter);
    painter.end();
    return pixmap;
}

void PellorStyle::polish(QWidget* widget)
{
    if (widget == nullptr)
        return;
    // Qt sends hover events only to widgets with this attribute. The scroll bar needs them to
    // report the handle as active, which drawComplexControl shows in a lighter shade.
    if (qobject_cast<QScrollBar*>(widget) != nullptr || qobject_cast<QSplitterHandle*>(widget) != nullptr)
        widget->setAttribute(Qt::WA_Hover);
    // Lays the splitter out again, so that it takes the handle width pixelMetric gives unless it
    // has one of its own.
    if (auto* splitter = qobject_cast<QSplitter*>(widget))
        splitter->refresh();
    // The tool-tip label is a private class of Qt, so it can be told only by its class name. Text
    // colour and font are taken here at polish time, while drawPrimitive reads the background at
    // each draw.
    if (qstrcmp(widget->metaObject()->className(), "QTipLabel") == 0) {
        QPalette palette = widget->palette();
        if (m_toolTipText != nullptr) {
            const QBrush text(m_toolTipText->getColor());
            // Qt's tip label writes with its tool-tip text role, the rest of the label with
            // the text role: both get the scheme's colour.
            palette.setBrush(QPalette::Text, text);
            palette.setBrush(QPalette::ToolTipText, text);
        }
        widget->setPalette(palette);
        if (m_toolTipFont != nullptr)
            widget->setFont(m_toolTipFont->font());
    }
    QProxyStyle::polish(widget);
}

int PellorStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                           QStyleHintReturn* returnData) const
{
    // Without this, the "Windows" style draws disabled text with a light, shifted copy behind it.
    if (hint == SH_EtchDisabledText)
        return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

int PellorStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    // These are plain pixel counts; of the style's own values only the slider minimum follows the
    // scale factor.
    switch (metric) {
    case PM_ScrollBarExtent: return 17;
    case PM_ScrollBarSliderMin: return m_sliderMinimum;
    case PM_SplitterWidth: return 7;
    case PM_MenuPanelWidth: return 1;
    default: return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

// Passes the base style's rectangles on unchanged. drawControl places header titles and sort
// arrows by them, so a change here moves both.
QRect PellorStyle::subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const
{
    return QProxyStyle::subElementRect(element, option, widget);
}

QRect PellorStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl subControl,
                                  const QWidget* widget) const
{
    const auto* bar = control == CC_ScrollBar ? qstyleoption_cast<const QStyleOptionSlider*>(option) : nullptr;
    if (bar == nullptr)
        return QProxyStyle::subControlRect(control, option, subControl, widget);

    // No arrow buttons: a click there hits nothing.
    const QRect empty(0, 0, 0, 0);
    if (subControl == SC_ScrollBarAddLine || subControl == SC_ScrollBarSubLine)
        return empty;

    const bool horizontal = bar->orientation == Qt::Horizontal;
    const int width = bar->rect.width();
    const int height = bar->rect.height();
    const int length = horizontal ? width : height;
    int sliderLength = length;
    // With nothing to scroll the handle fills the whole bar. Otherwise its share is pageStep out
    // of range plus pageStep: for 0 to 300, a page of 100 and a bar of 200 pixels, that is 100 *
    // 200 / 400 = 50.
    if (bar->maximum != bar->minimum) {
        // 64 bits, because the distance between two int limits, and its product with the length,
        // can overflow an int.
        const qint64 range = qint64(bar->maximum) - qint64(bar->minimum);
        const qint64 whole = range + bar->pageStep;
        qint64 wanted = whole > 0 ? qint64(bar->pageStep) * length / whole : length;
        const int minimum = proxy()->pixelMetric(PM_ScrollBarSliderMin, bar, widget);
        if (wanted < minimum || range > 0x3FFFFFFF)
            wanted = minimum;
        // This limit has to follow the minimum: a bar 20 pixels long with a minimum of 24 gets a
        // handle of 20, and the room left for sliding never goes below 0.
        if (wanted > length)
            wanted = length;
        sliderLength = int(wanted);
    }
    // In the example above, position 150 of 300 over 150 free pixels puts the handle at 75.
    // upsideDown counts from the other end.
    const int start = QStyle::sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition,
                                                      length - sliderLength, bar->upsideDown);

    QRect rect = empty;
    const auto along = [&](int from, int to) {
        return horizontal ? QRect(QPoint(from, 0), QPoint(to, height - 1))
                          : QRect(QPoint(0, from), QPoint(width - 1, to));
    };
    // A QRect made from two points includes both, hence the - 1. The example gives 0 to 74 before
    // the handle, 75 to 124 for it and 125 to 199 after it. With the handle at 0 the first part
    // runs to -1 and is empty.
    switch (subControl) {
    case SC_ScrollBarSubPage: rect = along(0, start - 1); break;
    case SC_ScrollBarAddPage: rect = along(start + sliderLength, length - 1); break;
    case SC_ScrollBarSlider: rect = along(start, start + sliderLength - 1); break;
    case SC_ScrollBarGroove: rect = QRect(0, 0, width, height); break;
    default: break;
    }
    // Mirrors the result inside the bar for right-to-left layouts; left-to-right ones get it as it
    // is.
    return QStyle::visualRect(bar->direction, bar->rect, rect);
}

void PellorStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                     const QWidget* widget) const
{
    if (control != CC_ScrollBar) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (bar == nullptr)
        return;

    const QColor frame = bar->palette.color(QPalette::Window);
    QColor handle = bar->palette.color(QPalette::Button);
    // The active sub-control is the one under the mouse or held down.
    if (bar->activeSubControls & SC_ScrollBarSlider)
        handle = handle.lighter(150);
    const QColor groove = bar->palette.color(QPalette::Base);

    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(outlinePen(frame, 1.0));
    painter->setBrush(groove);
    painter->drawRect(bar->rect);

    const QRect slider = subControlRect(CC_ScrollBar, bar, SC_ScrollBarSlider, widget);
    QRectF pill;
    qreal radius = 0.0;
    // The pill is inset by 2 pixels along the bar and 4 across it. On a vertical bar 17 wide, x
    // runs from 4 to 12, so the pill is 8 wide and its radius of 4 makes the ends half circles.
    if (bar->orientation == Qt::Horizontal) {
        pill = QRectF(QPointF(slider.left() + 2, slider.top() + 4), QPointF(slider.right() - 2, slider.bottom() - 4));
        radius = pill.height() / 2.0;
    } else {
        pill = QRectF(QPointF(slider.left() + 4, slider.top() + 2), QPointF(slider.right() - 4, slider.bottom() - 2));
        radius = pill.width() / 2.0;
    }
    painter->setPen(Qt::NoPen);
    painter->setBrush(handle);
    painter->drawRoundedRect(pill, radius, radius, Qt::AbsoluteSize);

    const int cx = (slider.left() + slider.right()) / 2;
    const int cy = (slider.top() + slider.bottom()) / 2;
    painter->setBrush(groove);
    painter->drawEllipse(QRectF(QPointF(cx - 1, cy - 1), QPointF(cx + 1, cy + 1)));
}

void PellorStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const
{
    switch (element) {
    case CE_ProgressBarGroove: return;
    case CE_ProgressBarContents:
        if (const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option)) {
            // Equal limits are how Qt marks a busy bar of unknown length. Nothing is drawn for it,
            // and the division below is kept from dividing by zero.
            if (bar->maximum == bar->minimum)
                return;
            const QRect& rect = bar->rect;
            // With limits 0 and 200, a progress of 50 fills 75 of 300 pixels. The bound below
            // turns the -1 of a reset bar into an empty one.
            qint64 filled = qint64(bar->progress) * rect.width() / (qint64(bar->maximum) - qint64(bar->minimum));
            filled = qBound<qint64>(0, filled, rect.width());
            painter->setPen(Qt::NoPen);
            painter->setBrush(bar->palette.color(QPalette::Highlight));
            painter->drawRect(QRect(rect.left(), rect.top(), int(filled), rect.height()));
            return;
        }
        break;
    case CE_MenuItem:
        if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
            // Qt draws no check mark of its own: the skin's picture takes its place.
            QStyleOptionMenuItem unchecked(*item);
            unchecked.checked = false;
            QProxyStyle::drawControl(element, &unchecked, painter, widget);
            if (item->checkType != QStyleOptionMenuItem::NotCheckable && item->checked) {
                const QPixmap& mark = (item->state & State_Selected) ? m_checkMark : m_invertedCheckMark;
                // The mark is centred in height: one of 10 pixels in an item of 22 starts 6 below
                // its top.
                if (!mark.isNull())
                    painter->drawPixmap(item->rect.left() + 4,
                                        item->rect.top() + (item->rect.height() - mark.height()) / 2, mark);
            }
            return;
        }
        break;
    case CE_Header:
        if (const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option)) {
            QStyleOptionHeader section(*header);
            section.textAlignment = Qt::AlignCenter;
            const bool clipping = painter->hasClipping();
            // The section's dots are centred on its edges, so half of each lies outside and a clip
            // to the section would cut it off. The clip is switched on again at the end if it was
            // on before.
            painter->setClipping(false);
            proxy()->drawControl(CE_HeaderSection, &section, painter, widget);
            QStyleOptionHeader label(section);
            label.rect = subElementRect(SE_HeaderLabel, &section, widget);
            if (label.rect.isValid()) {
                // The dots and the arrow stand outside the title's room: a title wider than
                // its room ends in an ellipsis there instead of running under them.
                label.text = QFontMetrics(painter->font()).elidedText(label.text, Qt::ElideRight, label.rect.width());
                painter->save();
                // The save and restore around this keep the caller's clip region, which would
                // otherwise be replaced by the title's rectangle.
                painter->setClipRect(label.rect);
                proxy()->drawControl(CE_HeaderLabel, &label, painter, widget);
                painter->restore();
            }
            if (section.sortIndicator != QStyleOptionHeader::None) {
                const QRect arrow = subElementRect(SE_HeaderArrow, &section, widget);
                const int w = m_triangle.width();
                const int h = m_triangle.height();
                painter->save();
                // Moves the origin to the middle of the arrow's area, then down by whatever that
                // area is taller than the picture: 4 pixels for 16 against 12.
                painter->translate(QPoint((arrow.left() + arrow.right()) / 2,
                                          (arrow.top() + arrow.bottom()) / 2 + arrow.height() - h));
                // The picture is drawn centred on the origin, so this flips it in place.
                if (section.sortIndicator == QStyleOptionHeader::SortUp)
                    painter->scale(1.0, -1.0);
                painter->drawPixmap(-(w / 2), -(h / 2), m_triangle);
                painter->restore();
            }
            painter->setClipping(clipping);
            return;
        }
        break;
    case CE_HeaderSection:
        if (const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option)) {
            bool hideLeft = false;
            bool hideRight = false;
            // Outer dots appear only when the widget carries the matching dynamic property set to
            // true; an unset property reads as false. Dots between sections are always drawn, and
            // without a widget both are.
            if (widget != nullptr) {
                const auto position = header->position;
                hideLeft = (position == QStyleOptionHeader::Beginning || position == QStyleOptionHeader::OnlyOneSection)
                    && !widget->property("_pellor_DrawLeftHeaderDelimiter").toBool();
                hideRight = (position == QStyleOptionHeader::End || position == QStyleOptionHeader::OnlyOneSection)
                    && !widget->property("_pellor_DrawRightHeaderDelimiter").toBool();
            }
            const QRect& rect = header->rect;
            const QPalette& palette = header->palette;
            painter->setRenderHint(QPainter::Antialiasing, true);
            painter->fillRect(rect, palette.color(QPalette::Base));
            painter->setPen(outlinePen(palette.color(QPalette::Window), 1.0));
            painter->drawLine(rect.topLeft(), rect.topRight());
            painter->drawLine(rect.bottomLeft(), rect.bottomRight());
            painter->setPen(Qt::NoPen);
            painter->setBrush(palette.color(QPalette::WindowText));
            const int cy = (rect.top() + rect.bottom()) / 2;
            // A dot 4 pixels across, centred on the given edge.
            const auto dot = [&](int x) {
                painter->drawEllipse(QRectF(QPointF(x - 2, cy - 2), QPointF(x + 2, cy + 2)));
            };
            if (!hideLeft)
                dot(rect.left());
            if (!hideRight)
                dot(rect.right());
            return;
        }
        break;
    default: break;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void PellorStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                const QWidget* widget) const
{
    switch (element) {
    // Only a QMenu gets this outline, and its width comes from the option. Other widgets, or none,
    // get the base style's frame.
    case PE_FrameMenu:
        if (qobject_cast<const QMenu*>(widget) != nullptr) {
            if (const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option)) {
                const QRect& rect = frame->rect;
                painter->setPen(outlinePen(frame->palette.color(QPalette::Window), frame->lineWidth));
                painter->setBrush(Qt::NoBrush);
                painter->drawRect(QRect(rect.topLeft(), QPoint(rect.right() - 1, rect.bottom())));
            }
            return;
        }
        break;
    case PE_PanelMenu: return;
    case PE_PanelTipLabel: {
        // Pen and brush are handed back to the caller as they were.
        const QPen pen = painter->pen();
        const QBrush brush = painter->brush();
        const QColor background = m_toolTipBackground != nullptr ? m_toolTipBackground->getColor()
                                                                 : option->palette.color(QPalette::ToolTipBase);
        painter->setPen(Qt::NoPen);
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setBrush(background);
        const QRect& rect = option->rect;
        painter->drawRoundedRect(QRectF(rect.left(), rect.top(), rect.width(), rect.height()), 4.0, 4.0,
                                 Qt::AbsoluteSize);
        painter->setPen(pen);
        painter->setBrush(brush);
        return;
    }
    default: break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}
