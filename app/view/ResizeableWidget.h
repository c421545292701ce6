#pragma once
// A frameless top-level window that resizes itself from strips along its borders and keeps
// its own window states instead of leaving both to the system's window frame.
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

class QScreen;

/**
    A frameless window whose borders are resize areas: a strip of granularity pixels along
    each border, corners where two strips meet. The class turns a pointer position into the
    borders under it (composeCursorFlag, bits 1 left, 2 top, 4 right, 8 bottom) and the
    matching resize cursor (setMouseCursor), and a drag of those borders into a new geometry
    (modifyGeometry) that keeps the minimum size and never reaches above the usable desktop
    area. It handles no mouse buttons itself: whoever uses it keeps the press position and
    the pressed flag and calls those operations from its mouse handling.

    Window states (-1 not set yet, 0 normal, 1 minimized, 2 maximized, 3 full screen) are
    the class's own: maximized fills the usable area of the window's screen and follows it
    when it changes; the geometry to return to is kept as the normal geometry, first chosen
    from a desired size that fits the screen (setDesiredGeometry).

    GUI thread only.
*/
class ResizeableWidget : public QWidget
{
    Q_OBJECT

public:
    enum WindowState
    {
        NotSet = -1,
        Normal = 0,
        Minimized = 1,
        Maximized = 2,
        FullScreen = 3
    };

    enum ResizeMode
    {
        AllBorders = 0,
        TopAndBottomOnly = 1,
        LeftAndRightOnly = 2
    };

    /** Border bits of the cursor flag. */
    static constexpr int kLeft = 1;
    static constexpr int kTop = 2;
    static constexpr int kRight = 4;
    static constexpr int kBottom = 8;

    ResizeableWidget(QWidget* parent, const QSize& desiredSize);

    /** Width of the border strips in pixels; a negative value is ignored. The strips take
        it at the next resize or setResizeCursorAreas. */
    void setGranularity(int granularity);
    int granularity() const { return m_granularity; }

    /** Which borders resize (ResizeMode). */
    void setResizeMode(int mode) { m_resizeMode = mode; }
    int resizeMode() const { return m_resizeMode; }

    /** The size setDesiredGeometry starts from; a width or height that is not positive is
        ignored. */
    void setDesiredSize(const QSize& size);
    QSize desiredSize() const { return m_desiredSize; }

    /** The window state (WindowState) and the one before the last change. */
    int getStateOfWindow() const { return m_windowState; }
    int getPreviousStateOfWindow() const { return m_previousWindowState; }
    /** Changes to state and shows the window in it; nothing when it is the current one. */
    void setStateOfWindow(int state);
    virtual bool isNormal() const;
    virtual bool isMinimized() const;
    virtual bool isMaximized() const;
    virtual bool isFullScreen() const;

    /** The geometry the window returns to from maximized or full screen; null until one is
        saved or chosen. */
    QRect getNormalGeometry() const { return m_normalGeometry; }

    /** Recomputes the border strips from the current size. */
    void setResizeCursorAreas();
    /** The borders under (x, y), in the window's coordinates, become the cursor flag. */
    void composeCursorFlag(int x, int y);
    int getCursorFlag() const { return m_cursorFlag; }
    /** Gives the window the resize cursor of the cursor flag (the arrow for none). */
    void setMouseCursor();
    /** Drags the borders of the cursor flag from the press position to the global pointer
        position (x, y). A caller dragging on moves the press position along. */
    void modifyGeometry(int x, int y);
    int getDeltaX(int x) const { return x - m_pressPosition.x(); }
    int getDeltaY(int y) const { return y - m_pressPosition.y(); }

    /** Chooses the normal geometry: rect itself when it lies wholly on a screen, otherwise
        the desired size, shrunk to fit the usable area of the window's screen with its
        ratio kept, centred there. Does not move the window. */
    void setDesiredGeometry(const QRect& rect);

public slots:
    /** Moves the window to (x, y), but never above the usable desktop area; nothing while
        maximized or full screen. */
    virtual void move(int x, int y);
    virtual void showNormal();
    virtual void showMinimized();
    virtual void showMaximized();
    virtual void showFullScreen();

protected slots:
    /** Fills the usable area of screen (an index of the application's screens) again when
        the window is maximized on it. */
    void fitToDesktop(int screen);

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    /** The reference point of a drag, global coordinates; kept by the mouse handling. */
    QPoint m_pressPosition;
    bool m_pressed = false;
    bool m_inside = false;

private:
    void watchScreen(QScreen* screen);
    /** The screen the window lies on: the one under its centre, else the primary one. */
    QScreen* currentScreen() const;
    /** The usable (available) geometry of the window's screen. */
    QRect availableArea() const;
    /** Drops those of the system's window states that the class's own geometry changes
        would not undo. */
    void leaveSystemStates(Qt::WindowStates states);
    /** Gives the system's window those states; the change is not taken as one the system
        reports. */
    void setSystemStates(Qt::WindowStates states);

    QSize m_desiredSize;
    QRect m_normalGeometry;
    int m_granularity = 20;
    int m_cursorFlag = 0;
    QRect m_leftArea;
    QRect m_rightArea;
    QRect m_topArea;
    QRect m_bottomArea;
    int m_windowState = NotSet;
    int m_previousWindowState = NotSet;
    int m_resizeMode = AllBorders;
    bool m_settingSystemStates = false;
};
