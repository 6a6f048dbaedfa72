// The output files' system calls on POSIX systems.
#include "tools/tambril_check/files/platform.h"

#include <csignal>
#include <pthread.h>
#include <unistd.h>

#include "tools/tambril_check/files/output_files.h"

namespace {

// Every signal whose default action ends the process (SIGPIPE aside: it is ignored).
constexpr int TerminatingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT, SIGBUS,
                                      SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2,   SIGALRM, SIGTERM, SIGXCPU,
                                      SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS,
#ifdef SIGSTKFLT
                                      SIGSTKFLT,
#endif
};

sigset_t HeldSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : TerminatingSignals) sigaddset(&set, s);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) sigaddset(&set, s);
    return set;
}

extern "C" void RemoveTemporariesAndEnd(int signal) {
    RemoveTemporaries();
    // End by the same signal, so that the parent sees what ended us.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    raise(signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    _exit(128 + signal);
}

thread_local int HeldDepth = 0;
thread_local sigset_t HeldBefore;

}  // namespace

// ---- Signals ----------------------------------------------------------------------------

void InstallSignalCleanup() {
    std::signal(SIGPIPE, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = RemoveTemporariesAndEnd;
    action.sa_mask = HeldSignals();
    const auto install = [&](int s) {
        struct sigaction old {};
        // A signal ignored by whoever started us (nohup) stays ignored.
        if (sigaction(s, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) sigaction(s, &action, nullptr);
    };
    for (int s : TerminatingSignals) install(s);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) install(s);
}

SignalsHeld::SignalsHeld() {
    if (HeldDepth++ > 0) return;
    const sigset_t set = HeldSignals();
    pthread_sigmask(SIG_BLOCK, &set, &HeldBefore);
}

SignalsHeld::~SignalsHeld() {
    if (--HeldDepth > 0) return;
    pthread_sigmask(SIG_SETMASK, &HeldBefore, nullptr);
}
