// TAMBRIL — colour-range diagnostic filter.
// The loader calls this on load and unload. The module links no runtime that would need
// making ready and has no start-up or shut-down work of its own: it only says yes.
extern "C" __attribute__((__stdcall__)) int TambrilDllEntry(void* /*module*/, unsigned long /*reason*/,
                                                       void* /*reserved*/) {
    return 1;
}
