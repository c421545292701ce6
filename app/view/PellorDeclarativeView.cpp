#include "app/view/PellorDeclarativeView.h"
#include "app/debug/PipeDebugWindow.h"
#include "app/qml/QObjProperty.h"
#include "app/script/PellorScriptRoot.h"
#include "app/view/ResizeableWidget.h"
#include "foundation/state/PropertyPipeMeter.h"
#include "foundation/state/ThreadedStateMap.h"
#include "foundation/translators/StringTranslator.h"

#include <QApplication>
#include <QCursor>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>

/** The render-time graph: one vertical line per render, one pixel per millisecond, the
    newest render at the left edge. */
class MSDisplay : public QWidget
{
public:
    explicit MSDisplay(const PellorDeclarativeView* view)
        : m_view(view)
    {
        setWindowTitle(QStringLiteral("Pellor - MS Graph"));
        setGeometry(50, 50, PellorDeclarativeView::historyLength, 200);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(Qt::black);
        const auto& history = m_view->renderTimes();
        for (int i = 0; i < PellorDeclarativeView::historyLength; ++i)
            painter.drawLine(i, 0, i, static_cast<int>(history[static_cast<size_t>(i)] * 1000.0f));
    }

private:
    const PellorDeclarativeView* m_view;
};

namespace {

/** Whether a tuning constant is switched on: a text reading true. Anything else is off,
    a constant that is not set or not a text included. */
bool constantIsOn(const QObjProperty* constant)
{
    Property* property = constant ? constant->property() : nullptr;
    zem::refptr<Translator> translator = property ? property->translator() : zem::refptr<Translator>();
    auto* text = dynamic_cast<StringTranslator*>(translator.get());
    return text && text->toBool();
}

/** The topmost item at scenePoint, at or below item, whose tool tip is not empty: the
    search walks the tree in reverse painting order. Hidden and fully transparent items hide
    their children too; a clipping item hides its children outside it. */
QQuickItem* toolTipItemAt(QQuickItem* item, const QPointF& scenePoint)
{
    if (!item->isVisible() || item->opacity() <= 0.0)
        return nullptr;
    const QPointF local = item->mapFromScene(scenePoint);
    const bool inside = item->contains(local);
    if (item->clip() && !inside)
        return nullptr;

    // Children paint in the order of their z, siblings of equal z in the order of the
    // list; those with a negative z paint below their parent.
    QList<QQuickItem*> children = item->childItems();
    std::stable_sort(children.begin(), children.end(),
                     [](const QQuickItem* a, const QQuickItem* b) { return a->z() < b->z(); });
    auto child = children.crbegin();
    for (; child != children.crend() && (*child)->z() >= 0.0; ++child) {
        if (QQuickItem* found = toolTipItemAt(*child, scenePoint))
            return found;
    }
    if (inside && !item->property("toolTipText").toString().isEmpty())
        return item;
    for (; child != children.crend(); ++child) {
        if (QQuickItem* found = toolTipItemAt(*child, scenePoint))
            return found;
    }
    return nullptr;
}

} // namespace

PellorDeclarativeView::PellorDeclarativeView(PellorScriptRoot* scriptRoot, QWidget* parent)
    : QQuickWidget(parent)
    , m_host(parent)
    , m_scriptRoot(scriptRoot)
{
    m_showGraph = m_scriptRoot->getProperty(QStringLiteral("/Constants/ShowMSGraph"));
    if (m_showGraph)
        connect(m_showGraph, qOverload<>(&QObjProperty::translatorChanged), this, &PellorDeclarativeView::optChange);
    optChange();

    m_showPipeMeter = m_scriptRoot->getProperty(QStringLiteral("/Constants/ShowPipeMeterWindow"));
    if (m_showPipeMeter)
        connect(m_showPipeMeter, qOverload<>(&QObjProperty::translatorChanged), this,
                &PellorDeclarativeView::pipeDebugChange);
    pipeDebugChange();

    // The scene is drawn over an opaque clear colour and covers the view: the window behind
    // it need not be painted first wherever the scene changed.
    setAttribute(Qt::WA_OpaquePaintEvent);

    QQmlContext* context = rootContext();
    context->setContextProperty(QStringLiteral("GUI"), m_host);
    context->setContextProperty(QStringLiteral("Widget"), this);
    context->setContextProperty(QStringLiteral("Window"), this);

    // A render of the widget is the scene's synchronisation and drawing, both of which
    // the widget runs on this thread.
    connect(quickWindow(), &QQuickWindow::beforeSynchronizing, this, &PellorDeclarativeView::renderStarts,
            Qt::DirectConnection);
    connect(quickWindow(), &QQuickWindow::afterRendering, this, &PellorDeclarativeView::renderEnded,
            Qt::DirectConnection);
}

PellorDeclarativeView::~PellorDeclarativeView()
{
    delete m_graph;
    delete m_pipeWindow;
}

QWidget* PellorDeclarativeView::graphWindow() const
{
    return m_graph;
}

void PellorDeclarativeView::optChange()
{
    if (!constantIsOn(m_showGraph)) {
        delete m_graph;
        m_graph = nullptr;
        return;
    }
    if (!m_graph)
        m_graph = new MSDisplay(this);
    m_graph->show();
}

void PellorDeclarativeView::pipeDebugChange()
{
    if (!constantIsOn(m_showPipeMeter)) {
        delete m_pipeWindow;
        m_pipeWindow = nullptr;
        return;
    }
    zem::refptr<StateMap> map(m_scriptRoot->stateMap());
    auto* threaded = dynamic_cast<ThreadedStateMap*>(map.get());
    if (threaded == nullptr || m_pipeWindow != nullptr)
        return;
    // The map owns the meter and keeps counting after the window has gone.
    auto* meter = new PropertyPipeMeter;
    threaded->setPropertyPipeMeter(meter);
    m_pipeWindow = new PipeDebugWindow(meter, nullptr, threaded);
    m_pipeWindow->show();
}

void PellorDeclarativeView::moveWidget(int dx, int dy)
{
    if (!m_host)
        return;
    const QPoint target = m_host->pos() - QPoint(dx, dy);
    // A frameless window keeps itself below the menu bar and still while maximized.
    if (auto* resizeable = qobject_cast<ResizeableWidget*>(m_host))
        resizeable->move(target.x(), target.y());
    else
        m_host->move(target);
}

void PellorDeclarativeView::setMouseCursor(int shape)
{
    if (m_host)
        m_host->setCursor(QCursor(static_cast<Qt::CursorShape>(shape)));
}

QQuickItem* PellorDeclarativeView::getItemAtPosition(const QPoint& point) const
{
    return toolTipItemAt(quickWindow()->contentItem(), QPointF(point));
}

void PellorDeclarativeView::setToolTipText(QQuickItem* item)
{
    m_scriptRoot->setToolTip(item ? item->property("toolTipText").toString() : QString());
}

bool PellorDeclarativeView::browserContainsPos(const QPoint& point) const
{
    const IScriptBrowserItem* browser = m_scriptRoot->browser();
    return browser && browser->browserRect().contains(point);
}

void PellorDeclarativeView::focusInEvent(QFocusEvent* event)
{
    event->accept();
    emit gotFocus();
    QQuickWidget::focusInEvent(event);
}

void PellorDeclarativeView::focusOutEvent(QFocusEvent* event)
{
    event->accept();
    emit lostFocus();
    QQuickItem* typing = m_typingEndsOnLeave ? _typingItem() : nullptr;
    QQuickWidget::focusOutEvent(event);
    // The scene keeps its focused item for when the view has the keyboard again; a field
    // the DJ left must not get it back by a later click on a deck.
    if (typing != nullptr)
        typing->setFocus(false);
}

void PellorDeclarativeView::mousePressEvent(QMouseEvent* event)
{
    _pressedAt(event->localPos());
    QQuickWidget::mousePressEvent(event);
}

void PellorDeclarativeView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click comes only as this.
    _pressedAt(event->localPos());
    QQuickWidget::mouseDoubleClickEvent(event);
}

void PellorDeclarativeView::_pressedAt(const QPointF& scenePoint)
{
    if (QQuickItem* typing = m_typingEndsOnLeave ? _typingItem() : nullptr) {
        if (!_onTypingField(typing, scenePoint))
            typing->setFocus(false);
    }
}

bool PellorDeclarativeView::event(QEvent* event)
{
    // The scene drops the item holding the mouse when the keyboard is about to go elsewhere,
    // as a dialog or another window takes it. Within this window it must not: a field the
    // press left hands the keyboard to the library's list, and the control pressed would lose
    // its click or its drag. The release still comes here, to the widget pressed.
    if (event->type() == QEvent::FocusAboutToChange) {
        QQuickWindow* scene = quickWindow();
        const bool held = scene != nullptr && scene->mouseGrabberItem() != nullptr;
        if (held && window()->isActiveWindow() && QApplication::activeModalWidget() == nullptr
            && QApplication::activePopupWidget() == nullptr) {
            event->accept();
            return true;
        }
    }
    return QQuickWidget::event(event);
}

void PellorDeclarativeView::keyPressEvent(QKeyEvent* event)
{
    // A field hidden while it had the keyboard types nothing.
    if (QQuickItem* typing = m_typingEndsOnLeave ? _typingItem() : nullptr) {
        if (!typing->isVisible())
            typing->setFocus(false);
    }
    QQuickWidget::keyPressEvent(event);
}

bool PellorDeclarativeView::_onTypingField(QQuickItem* typing, const QPointF& scenePoint) const
{
    // The nearest focus scope around the input is the field; the scene's own root is not.
    QQuickItem* field = typing;
    for (QQuickItem* around = typing->parentItem(); around != nullptr; around = around->parentItem()) {
        if (around == rootObject() || around == quickWindow()->contentItem())
            break;
        if (around->isFocusScope()) {
            field = around;
            break;
        }
    }
    return field->contains(field->mapFromScene(scenePoint));
}

QQuickItem* PellorDeclarativeView::_typingItem() const
{
    QQuickWindow* window = quickWindow();
    QQuickItem* focused = window != nullptr ? window->activeFocusItem() : nullptr;
    return focused != nullptr && focused->flags().testFlag(QQuickItem::ItemAcceptsInputMethod) ? focused : nullptr;
}

void PellorDeclarativeView::renderStarts()
{
    m_renderTimer.reset();
}

void PellorDeclarativeView::renderEnded()
{
    const double seconds = m_renderTimer.getElaspedTime();
    m_worstRenderTime = std::max(m_worstRenderTime, seconds);
    if (m_renderCount == rendersPerReport) {
        m_scriptRoot->setDebugValue(QStringLiteral("RenderTime"),
                                    QStringLiteral("%1").arg(m_worstRenderTime, 0, 'g', 6));
        m_worstRenderTime = 0.0;
        m_renderCount = 0;
    }
    ++m_renderCount;
    if (m_graph) {
        std::copy_backward(m_history.begin(), m_history.end() - 1, m_history.end());
        m_history[0] = static_cast<float>(seconds);
        m_graph->update();
    }
}
