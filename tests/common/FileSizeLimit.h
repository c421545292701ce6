#pragma once
// Makes every file write of this process fail beyond a byte count, so tests
// can watch a save break half-way on a real file (root is not exempt).
#include <csignal>
#include <sys/resource.h>

namespace testsupport {

/** While in scope, writing a file past limit bytes fails with EFBIG instead of
    raising SIGXFSZ. */
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t limit)
    {
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_previous);
        rlimit reduced = m_previous;
        reduced.rlim_cur = limit;
        m_active = setrlimit(RLIMIT_FSIZE, &reduced) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    /** Whether the limit could be set. */
    bool active() const { return m_active; }

private:
    rlimit m_previous {};
    void (*m_previousHandler)(int) = nullptr;
    bool m_active = false;
};

} // namespace testsupport
