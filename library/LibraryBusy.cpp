/*
 * Keeps a shared busy count: a scope adds one when built and takes it back when destroyed, only if
 * the adding succeeded.
 */
#include "library/LibraryBusy.h"
#include "foundation/state/Property.h"
#include "foundation/translators/IntegerTranslator.h"

#include <mutex>

bool changeLibraryBusy(const zem::refptr<Property>& busy, int amount)
{
    if (!busy)
        return false;
    auto* counter = qobject_cast<IntegerTranslator*>(busy->translator());
    if (counter == nullptr)
        return false;
    // An amount of -3 becomes dec(3); zero changes nothing yet still returns true.
    if (amount > 0)
        counter->add(amount);
    else if (amount < 0)
        counter->dec(-amount);
    return true;
}

// m_busy is declared before m_counted, so it is already set when the count is raised through it.
LibraryBusyScope::LibraryBusyScope(zem::refptr<Property> busy)
    : m_busy(std::move(busy))
    , m_counted(changeLibraryBusy(m_busy, 1))
{
}

LibraryBusyScope::~LibraryBusyScope()
{
    if (m_counted)
        changeLibraryBusy(m_busy, -1);
}

QDateTime libraryLocalNow()
{
    static std::mutex timeZoneLock;
    std::lock_guard<std::mutex> lock(timeZoneLock);
    return QDateTime::currentDateTime();
}
