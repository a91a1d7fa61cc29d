#include "platform/com/thread_storage.h"

#include <atomic>
#include <climits>

#include <pthread.h>

namespace {

// POSIX keys are small numbers below PTHREAD_KEYS_MAX; which of them are ours is kept here so that
// a freed or never allocated index is refused rather than handed to pthread.
std::atomic<bool> allocatedKeys[PTHREAD_KEYS_MAX];

// Index = key + 1, so that 0 is never a valid index.
bool KeyOfIndex(DWORD index, pthread_key_t& key)
{
    if (index == 0 || index > PTHREAD_KEYS_MAX) return false;
    key = static_cast<pthread_key_t>(index - 1);
    return allocatedKeys[key].load();
}

}  // namespace

DWORD TlsAlloc()
{
    pthread_key_t key;
    if (pthread_key_create(&key, nullptr) != 0) return TLS_OUT_OF_INDEXES;
    if (key >= PTHREAD_KEYS_MAX) {
        pthread_key_delete(key);
        return TLS_OUT_OF_INDEXES;
    }
    allocatedKeys[key].store(true);
    return static_cast<DWORD>(key) + 1;
}

void* TlsGetValue(DWORD index)
{
    pthread_key_t key;
    return KeyOfIndex(index, key) ? pthread_getspecific(key) : nullptr;
}

BOOL TlsSetValue(DWORD index, void* value)
{
    pthread_key_t key;
    return KeyOfIndex(index, key) && pthread_setspecific(key, value) == 0;
}

BOOL TlsFree(DWORD index)
{
    pthread_key_t key;
    if (!KeyOfIndex(index, key) || !allocatedKeys[key].exchange(false)) return 0;
    return pthread_key_delete(key) == 0;
}
