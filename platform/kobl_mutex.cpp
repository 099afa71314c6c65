// The layer's locks: re-entrant, like the system mutexes the game was written for.
#include "platform/kobl_util.h"

#include <mutex>
#include <new>

struct KoblMutex {
    std::recursive_mutex mutex;
};

KoblMutex *kobl_mutex_create(void)
{
    return new (std::nothrow) KoblMutex;
}

void kobl_mutex_close(KoblMutex *mutex)
{
    delete mutex;
}

int kobl_mutex_lock(KoblMutex *mutex)
{
    if (!mutex)
        return 0;
    mutex->mutex.lock();
    return 1;
}

void kobl_mutex_unlock(KoblMutex *mutex)
{
    if (mutex)
        mutex->mutex.unlock();
}
