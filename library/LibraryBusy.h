#pragma once
#include "foundation/base/refptr.h"
#include <QDateTime>

class Property;

/**
    Raises (amount > 0) or lowers (amount < 0) the library's busy counter,
    "/Engine/Browser/Busy", through its integer translator. False, with nothing
    changed, without a property or when it holds no integer.
*/
bool changeLibraryBusy(const zem::refptr<Property>& busy, int amount);

/** Holds the library's busy counter raised for as long as it lives, whichever way a scope ends. */
class LibraryBusyScope
{
public:
    explicit LibraryBusyScope(zem::refptr<Property> busy);
    ~LibraryBusyScope();
    LibraryBusyScope(const LibraryBusyScope&) = delete;
    LibraryBusyScope& operator=(const LibraryBusyScope&) = delete;

private:
    zem::refptr<Property> m_busy;
    bool m_counted;
};

/**
    The local time for the library's dated log lines. The C library re-reads the
    time zone under a lock of its own, which the thread sanitizer cannot see;
    this one orders the reads of the library's threads visibly.
*/
QDateTime libraryLocalNow();
