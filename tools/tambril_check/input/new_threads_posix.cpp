/*
 * Changes the calling thread's signal mask and later restores it, so one thread must both create
 * and destroy the object.
 */
#include "tools/tambril_check/input/new_threads.h"

#include <pthread.h>

#include <csignal>
#include <initializer_list>
#include <new>

static_assert(sizeof(sigset_t) <= sizeof(unsigned char[256]) && alignof(sigset_t) <= 8);

NoSignalsForNewThreads::NoSignalsForNewThreads() {
    sigset_t all;
    sigfillset(&all);
    // Faults a thread raises itself stay deliverable: blocking those is undefined in POSIX.
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP}) sigdelset(&all, s);
    pthread_sigmask(SIG_BLOCK, &all, new (before_) sigset_t);
}

NoSignalsForNewThreads::~NoSignalsForNewThreads() {
    pthread_sigmask(SIG_SETMASK, reinterpret_cast<const sigset_t*>(before_), nullptr);
}
