#pragma once
// The program's pointer: Qt's cursor.
#include "platform/coregraphics/PointerBackEnd.h"

namespace zem {
namespace coregraphics {

/** The screen's pointer through QCursor; hidden with an application-wide blank cursor. */
class QtPointerBackEnd : public PointerBackEnd
{
public:
    QPoint position() override;
    void setPosition(const QPoint& global) override;
    void setHidden(bool hidden) override;
    void postMouseMoved(const QPoint& global) override;

private:
    bool m_hidden = false;
};

} // namespace coregraphics
} // namespace zem
