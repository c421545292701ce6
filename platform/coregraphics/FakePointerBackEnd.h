#pragma once
// An in-process pointer for tests.
#include "platform/coregraphics/PointerBackEnd.h"

#include <vector>

namespace zem {
namespace coregraphics {

/**
    A pointer that lives in the test: the test moves the mouse, and reads back where
    the pointer was warped, whether it is hidden and the hover refreshes sent. Use it
    through ScopedBackEnd.
*/
class FakePointerBackEnd : public PointerBackEnd
{
public:
    explicit FakePointerBackEnd(const QPoint& start = QPoint(0, 0));

    /** The user moves the mouse by (dx, dy). */
    void moveMouse(int dx, int dy);
    /** The user puts the mouse at a global position. */
    void placeMouse(const QPoint& global);

    /** Positions the pointer was set to, oldest first (the capture's own warps included). */
    const std::vector<QPoint>& warps() const { return m_warps; }
    /** Positions of the synthetic hover motions, oldest first. */
    const std::vector<QPoint>& hoverRefreshes() const { return m_hoverRefreshes; }
    bool isHidden() const { return m_hidden; }
    /** Makes setting the position do nothing (recorded still), as on servers that refuse warps. */
    void setWarpsRefused(bool refused) { m_warpsRefused = refused; }
    /** Forgets the recorded warps and hover refreshes. */
    void clearRecords();

    QPoint position() override;
    void setPosition(const QPoint& global) override;
    void setHidden(bool hidden) override;
    void postMouseMoved(const QPoint& global) override;

private:
    QPoint m_position;
    bool m_hidden = false;
    bool m_warpsRefused = false;
    std::vector<QPoint> m_warps;
    std::vector<QPoint> m_hoverRefreshes;
};

} // namespace coregraphics
} // namespace zem
