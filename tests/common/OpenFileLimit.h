#pragma once
// Makes every new file descriptor of this process fail with EMFILE, so tests can watch
// a file fail to open where permissions cannot make it fail (root ignores them).
#include <sys/resource.h>

namespace testsupport {

/**
    While in scope, the process may open no further file (open, socket, pipe all fail
    with EMFILE); descriptors already open stay usable. Affects every thread: keep other
    threads from opening files meanwhile.
*/
class OpenFileLimit
{
public:
    OpenFileLimit()
    {
        getrlimit(RLIMIT_NOFILE, &m_previous);
        rlimit none = m_previous;
        none.rlim_cur = 0;
        m_active = setrlimit(RLIMIT_NOFILE, &none) == 0;
    }
    ~OpenFileLimit()
    {
        if (m_active)
            setrlimit(RLIMIT_NOFILE, &m_previous);
    }
    OpenFileLimit(const OpenFileLimit&) = delete;
    OpenFileLimit& operator=(const OpenFileLimit&) = delete;

    /** Whether the limit could be set. */
    bool active() const { return m_active; }

private:
    rlimit m_previous {};
    bool m_active = false;
};

} // namespace testsupport
