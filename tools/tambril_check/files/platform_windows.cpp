// The output files' system calls on Windows.
#include "tools/tambril_check/files/platform.h"

#include <csignal>
#include <cstdlib>

#include "tools/tambril_check/files/output_files.h"

namespace {

constexpr int TerminatingSignals[] = {SIGINT, SIGTERM, SIGBREAK};

extern "C" void RemoveTemporariesAndEnd(int signal) {
    RemoveTemporaries();
    _exit(128 + signal);
}

}  // namespace

// ---- Signals ----------------------------------------------------------------------------

void InstallSignalCleanup() {
    for (int s : TerminatingSignals) std::signal(s, RemoveTemporariesAndEnd);
}

// The C runtime has no way to hold signals back.
SignalsHeld::SignalsHeld() {}
SignalsHeld::~SignalsHeld() {}
