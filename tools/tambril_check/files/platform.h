// The system's part of the output files: platform_posix.cpp or platform_windows.cpp, whichever
// the build takes, defines all of it, each system's in its own way.
#pragma once

// In output_files.cpp, for the signal handler: removes every temporary and the hidden picture
// folder. Async-signal-safe.
void RemoveTemporaries();
