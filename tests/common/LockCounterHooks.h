#pragma once
// Include in exactly one source file of a test program that uses LockCounter: stands in
// for the C library's lock calls in that program, counting them. Kept out of the shared
// test library so that no other program has its lock calls replaced.
#include "tests/common/LockCounter.h"

#include <pthread.h>

#if ZORVANE_LOCK_COUNTER_HOOKS
// glibc keeps its own entry points under the old version names; the public names
// defined here count and forward to them. std::mutex, std::shared_mutex and
// juce::CriticalSection end up in one of these.
extern "C" {
int __pthread_mutex_lock(pthread_mutex_t*);
int __pthread_mutex_trylock(pthread_mutex_t*);
int __pthread_rwlock_rdlock(pthread_rwlock_t*);
int __pthread_rwlock_wrlock(pthread_rwlock_t*);
int __pthread_rwlock_tryrdlock(pthread_rwlock_t*);
int __pthread_rwlock_trywrlock(pthread_rwlock_t*);
}
__asm__(".symver __pthread_mutex_lock,__pthread_mutex_lock@GLIBC_2.2.5");
__asm__(".symver __pthread_mutex_trylock,__pthread_mutex_trylock@GLIBC_2.2.5");
__asm__(".symver __pthread_rwlock_rdlock,__pthread_rwlock_rdlock@GLIBC_2.2.5");
__asm__(".symver __pthread_rwlock_wrlock,__pthread_rwlock_wrlock@GLIBC_2.2.5");
__asm__(".symver __pthread_rwlock_tryrdlock,__pthread_rwlock_tryrdlock@GLIBC_2.2.5");
__asm__(".symver __pthread_rwlock_trywrlock,__pthread_rwlock_trywrlock@GLIBC_2.2.5");

extern "C" {
int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    LockCounter::count();
    return __pthread_mutex_lock(mutex);
}
int pthread_mutex_trylock(pthread_mutex_t* mutex)
{
    LockCounter::count();
    return __pthread_mutex_trylock(mutex);
}
int pthread_rwlock_rdlock(pthread_rwlock_t* lock)
{
    LockCounter::count();
    return __pthread_rwlock_rdlock(lock);
}
int pthread_rwlock_wrlock(pthread_rwlock_t* lock)
{
    LockCounter::count();
    return __pthread_rwlock_wrlock(lock);
}
int pthread_rwlock_tryrdlock(pthread_rwlock_t* lock)
{
    LockCounter::count();
    return __pthread_rwlock_tryrdlock(lock);
}
int pthread_rwlock_trywrlock(pthread_rwlock_t* lock)
{
    LockCounter::count();
    return __pthread_rwlock_trywrlock(lock);
}
}

namespace {
const bool lockCallsCounted = LockCounter::hooked();
} // namespace
#endif
