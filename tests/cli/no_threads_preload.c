/* Loaded with LD_PRELOAD by the tests: new threads are refused, as pthread_create refuses
   them when a process, user or cgroup limit on threads is reached (ulimit -u, pids.max).
   TANDREL_TEST_THREADS_ALLOWED threads (default none) are started before the refusals. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdlib.h>

typedef int (*create_fn)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

static atomic_int started;

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                   void* arg) {
    const char* allowed = getenv("TANDREL_TEST_THREADS_ALLOWED");
    if (allowed == NULL || atomic_fetch_add(&started, 1) >= atoi(allowed)) return EAGAIN;
    const create_fn real = (create_fn)dlsym(RTLD_NEXT, "pthread_create");
    return real == NULL ? EAGAIN : real(thread, attr, start, arg);
}
