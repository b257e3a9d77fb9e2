// Frame capture through RtlCaptureStackBackTrace.
//
// Why this API: it walks the calling thread's own stack with the image unwind tables (.pdata),
// needs no symbols, no lock and no memory of its own, and writes straight into the caller's
// array, so it is usable inside a vectored exception handler, where the throw library calls it.
//
// What it cannot do: walk another thread, or more than 65535 frames in one call (its count
// is 16-bit); frames of code without unwind information end the walk early. Which frame it
// counts first depends on the platform: on Windows and Wine, skip 0 starts at collect's caller
// or at collect itself; callers fix only the numbers they pass.
#include <windows.h>

#include <orvane/stacktrace/frames.h>

// Wine's headers do not declare it; this matches the documented declaration (winnt.h).
extern "C" NTSYSAPI WORD NTAPI RtlCaptureStackBackTrace(DWORD FramesToSkip, DWORD FramesToCapture,
                                                        PVOID* BackTrace, PDWORD BackTraceHash);

namespace orvane {
namespace stacktrace {
namespace detail {

size_t this_thread_frames::collect(const void** out, size_t max_frames, size_t skip) noexcept
{
    // The platform takes 32-bit counts: larger values count modulo 2^32.
    return RtlCaptureStackBackTrace(static_cast<DWORD>(skip), static_cast<DWORD>(max_frames),
                                    const_cast<PVOID*>(out), nullptr);
}

} // namespace detail
} // namespace stacktrace
} // namespace orvane
