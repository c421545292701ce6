/*
 * Keeps a pointer in memory: the test's moves change the position directly, while the capture
 * calls' warps and hover refreshes are also recorded for it to read back.
 */
#include "platform/coregraphics/FakePointerBackEnd.h"

namespace zem {
namespace coregraphics {

FakePointerBackEnd::FakePointerBackEnd(const QPoint& start)
    : m_position(start)
{
}

// Adds to the position without recording, so warps() holds only what went through setPosition.
void FakePointerBackEnd::moveMouse(int dx, int dy)
{
    m_position += QPoint(dx, dy);
}

void FakePointerBackEnd::placeMouse(const QPoint& global)
{
    m_position = global;
}

void FakePointerBackEnd::clearRecords()
{
    m_warps.clear();
    m_hoverRefreshes.clear();
}

QPoint FakePointerBackEnd::position()
{
    return m_position;
}

void FakePointerBackEnd::setPosition(const QPoint& global)
{
    if (!m_warpsRefused)
        m_position = global;
    m_warps.push_back(global);
}

void FakePointerBackEnd::setHidden(bool hidden)
{
    m_hidden = hidden;
}

void FakePointerBackEnd::postMouseMoved(const QPoint& global)
{
    m_hoverRefreshes.push_back(global);
}

} // namespace coregraphics
} // namespace zem
