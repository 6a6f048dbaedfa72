// TAMBRIL — colour-range diagnostic filter.
// Every row implementation this build contains, and the choice among them for this CPU.
#pragma once

#include "clip/clip_test.h"

struct ClipPath {
    const char* name;
    ClipRow row;
    bool (*available)();  // whether this CPU and operating system can run it
};

struct ClipPathList {
    const ClipPath* paths;  // from the plainest to the fastest
    int count;
};

ClipPathList AllClipPaths();

// The fastest available row. Asks the CPU on every call: the module keeps no state.
ClipRow BestClipRow();
