/* Loaded with LD_PRELOAD by the tests: every new thread is refused, as pthread_create does
   when a process, user or cgroup limit on threads is reached (ulimit -u, pids.max). */
#include <errno.h>
#include <pthread.h>

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                   void* arg) {
    (void)thread;
    (void)attr;
    (void)start;
    (void)arg;
    return EAGAIN;
}
