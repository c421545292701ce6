#pragma once
// The view a skin's QML is shown in: the main window and every QML dialog hold one.
#include "foundation/thread/HighPerformanceTimer.h"

#include <QPoint>
#include <QQuickWidget>

#include <array>

class PellorScriptRoot;
class QObjProperty;
class QQuickItem;
class MSDisplay;
class PipeDebugWindow;

/**
    Shows one QML document of a skin inside its host window, the widget given as parent:
    the main window or a QML dialog. The document sees three context objects: "GUI" (the
    host window), "Widget" and "Window" (the view; a dialog then sets "Window" to itself).
    The skin moves the host window and sets its cursor through the view's slots.

    Every render of the scene is timed; the worst time of each run of renders reaches the
    skin as the script root's debug value "RenderTime" (seconds), first with the 51st
    render, then with every 50th. While "/Constants/ShowMSGraph" reads true a graph window
    draws the last 1000 render times; while "/Constants/ShowPipeMeterWindow" reads true over a
    state map that counts its messages, the property pipe window shows the counts.

    GUI thread only. The script root must outlive the view; the host window owns it.
*/
class PellorDeclarativeView : public QQuickWidget
{
    Q_OBJECT

public:
    /** Number of render times the graph window draws. */
    static constexpr int historyLength = 1000;
    /** Renders between two "RenderTime" reports (the first report covers one more). */
    static constexpr int rendersPerReport = 50;

    /** Publishes the context objects and opens the graph window if its constant asks for it. */
    PellorDeclarativeView(PellorScriptRoot* scriptRoot, QWidget* parent);
    ~PellorDeclarativeView() override;

    /** The host window: what QML sees as "GUI", what moveWidget moves. */
    QWidget* hostWindow() const { return m_host; }
    PellorScriptRoot* scriptRoot() const { return m_scriptRoot; }

    /** The topmost visible item under point (view coordinates) whose "toolTipText" is not
        empty; null when none is. Items without that property are passed over. */
    QQuickItem* getItemAtPosition(const QPoint& point) const;
    /** Hands item's "toolTipText" to the script root's tool tip; null clears the tip. */
    void setToolTipText(QQuickItem* item);
    /** Whether point (view coordinates) lies on the library browser the script root knows,
        edges included; false while there is none. */
    bool browserContainsPos(const QPoint& point) const;

    /** Render times in seconds, newest first; updated only while the graph window is open. */
    const std::array<float, historyLength>& renderTimes() const { return m_history; }
    /** The render-time graph window, null while "/Constants/ShowMSGraph" reads false. */
    QWidget* graphWindow() const;
    /** The property pipe window, null while "/Constants/ShowPipeMeterWindow" reads false or
        the state map counts no messages. */
    PipeDebugWindow* pipeMeterWindow() const { return m_pipeWindow; }

    /** While on, typing into a text field of the scene ends as the DJ leaves it: a press of
        the mouse outside the field, the view losing the keyboard (another widget, a dialog,
        another application) or the field being hidden takes the focus from it, so the keys
        go back to the keyboard mapping and the field does not take them again when the view
        gets the keyboard back. The field is the text input with the parts around it that
        share its focus scope (a clear button, a caption): a press on those keeps typing.
        Off by default; the main window turns it on. */
    void setTypingEndsOnLeave(bool on) { m_typingEndsOnLeave = on; }
    bool typingEndsOnLeave() const { return m_typingEndsOnLeave; }

signals:
    void gotFocus();
    void lostFocus();

public slots:
    /** Opens or closes the graph window after "/Constants/ShowMSGraph". */
    void optChange();
    /** Opens or closes the property pipe window after "/Constants/ShowPipeMeterWindow"; it
        opens only over a state map that can count its messages. */
    void pipeDebugChange();
    /** Moves the host window by (-dx, -dy). */
    void moveWidget(int dx, int dy);
    /** Gives the host window the standard cursor of that Qt::CursorShape number. */
    void setMouseCursor(int shape);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    /** The text field of the scene that has the keyboard, or null. */
    QQuickItem* _typingItem() const;
    /** A press of the mouse at the scene point ends typing unless it lands on the field. */
    void _pressedAt(const QPointF& scenePoint);
    /** Whether a press at the scene point lands on the typing field or its own parts. */
    bool _onTypingField(QQuickItem* typing, const QPointF& scenePoint) const;
    void renderStarts();
    void renderEnded();

    QWidget* m_host;
    PellorScriptRoot* m_scriptRoot;
    HighPerformanceTimer m_renderTimer;
    std::array<float, historyLength> m_history {};
    int m_renderCount = 0;
    double m_worstRenderTime = 0.0;
    MSDisplay* m_graph = nullptr;
    QObjProperty* m_showGraph = nullptr;
    PipeDebugWindow* m_pipeWindow = nullptr;
    QObjProperty* m_showPipeMeter = nullptr;
    bool m_typingEndsOnLeave = false;
};
