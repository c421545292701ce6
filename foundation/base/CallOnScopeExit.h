#pragma once
#include <boost/function.hpp>

#include <utility>

namespace zemUtils {

/**
    A scope guard: calls its function once when it goes out of scope, on every
    way out of that scope.

    Used where an opened element or resource must be closed whether the code
    in between returns early or not.
*/
class CallOnScopeExit
{
public:
    /** Keeps function, which must not be empty. */
    explicit CallOnScopeExit(boost::function<void()> function)
        : m_function(std::move(function))
    {
    }

    /** Calls the function once and then forgets it. */
    ~CallOnScopeExit()
    {
        if (m_function) {
            m_function();
            m_function.clear();
        }
    }

    CallOnScopeExit(const CallOnScopeExit&) = delete;
    CallOnScopeExit& operator=(const CallOnScopeExit&) = delete;

private:
    boost::function<void()> m_function;
};

} // namespace zemUtils
