// Threads the decoder starts (its worker, the libraries' own) take no signals: the
// program's handlers run on its own thread, which holds them back while outputs go in
// place. Each system's part is in a file of its own: POSIX blocks the signals while the
// threads are made, which inherit the mask; Windows has no such signals, and nothing to do.
#pragma once

class NoSignalsForNewThreads {
public:
    NoSignalsForNewThreads();   // threads made from now take no signals...
    ~NoSignalsForNewThreads();  // ...until this puts the mask back as it was
    NoSignalsForNewThreads(const NoSignalsForNewThreads&) = delete;
    NoSignalsForNewThreads& operator=(const NoSignalsForNewThreads&) = delete;

private:
    alignas(8) unsigned char before_[256];  // the mask before (POSIX: a sigset_t)
};
