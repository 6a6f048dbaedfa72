#include "tools/tambril_check/input/new_threads.h"

// Windows delivers no signals to threads: its console events come on a thread of their own.
NoSignalsForNewThreads::NoSignalsForNewThreads() : before_{} {}
NoSignalsForNewThreads::~NoSignalsForNewThreads() = default;
