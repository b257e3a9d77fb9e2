/*
 * Keeps threads throwing, catching and raising exceptions in a loop while the caller steers them
 * through volatile flags. The crowd constructor adds a handler at the end of the vectored chain,
 * then starts the threads. Each worker looks at the hold, request and stop flags between its
 * loops, and the caller polls the counters and acknowledgements that the workers write back.
 * describe() has to come before stop(), which closes the thread handles; totals() still answers
 * afterwards.
 */
#include "storm.h"

#include <stdio.h>

#include "frame_search.h"
#include "noinline.h"
#include "run_size.h"

namespace storm {

namespace {

struct storm_error { unsigned serial; };

constexpr DWORD own_code = 0xE0570A11;
// Global because a vectored handler gets no context argument; each crowd's constructor resets it,
// so the count suits one crowd at a time.
volatile LONG64 own_codes_resumed;

// Last in the chain, so every loaded copy of the library has seen the code before it.
LONG CALLBACK resume_own_code(EXCEPTION_POINTERS* pointers)
{
    if (pointers->ExceptionRecord->ExceptionCode != own_code)
        return EXCEPTION_CONTINUE_SEARCH;
    // Continuing execution makes RaiseException return to the worker as if nothing had happened.
    // C++ throws carry another code and go on to their catch blocks.
    InterlockedIncrement64(&own_codes_resumed);
    return EXCEPTION_CONTINUE_EXECUTION;
}

volatile int sink;

TEST_FRAME void throw_from_bottom(unsigned serial)
{
    throw storm_error{serial};
}

TEST_FRAME void descend(int frames_left, unsigned serial)
{
    if (frames_left > 1)
        descend(frames_left - 1, serial);
    else
        throw_from_bottom(serial);
    // Work left after the call keeps it from becoming a tail call, which would drop this frame
    // from the chain.
    sink = frames_left;
}

bool shows_the_throw(const void* trace)
{
    return check::has_call(trace, throw_from_bottom, descend);
}

// One throw and its catch block; a second throw nested in that block when `nested`.
// `serial` is read through volatile: Wine's MSVC-ABI runtime can hand a catch block stale
// values of locals kept in registers.
void throw_and_catch(worker& w, int frames, unsigned round, bool nested)
{
    volatile unsigned serial = round;
    try {
        descend(frames, serial);
    } catch (const storm_error& e) {
        ++w.throws;
        w.wrong_catches += e.serial != serial;
        const bool checking = w.capturing && w.library.query;
        const void* outer = checking ? w.library.query() : nullptr;
        w.wrong_traces += checking && !shows_the_throw(outer);
        if (!nested)
            return;
        try {
            // The next serial tells the two exceptions apart: in round 7 the outer block expects 7
            // and the inner one 8.
            descend(2, serial + 1);
        } catch (const storm_error& inner) {
            ++w.throws;
            w.wrong_catches += inner.serial != serial + 1;
            w.wrong_traces += checking && !shows_the_throw(w.library.query());
        }
        // The outer block's trace survives the nested throw and its catch.
        w.wrong_traces += checking && w.library.query() != outer;
    }
}

DWORD WINAPI work(void* arg)
{
    worker& w = *static_cast<worker*>(arg);
    static const int depths[] = {1, 3, 8, 24};
    for (unsigned round = 0; !*w.stopping; ++round) {
        // Tests the stop flag too, so that stop() can end workers that are still held.
        while (*w.holding && !*w.stopping) {
            w.parked = 1;
            Sleep(1);
        }
        // Read once, before the wanted value: if a newer request arrives in between, `answered`
        // gets the older number and the next loop switches again.
        const LONG request = *w.request;
        if (w.answered != request) {
            w.capturing = *w.capture_wanted != 0;
            if (w.library.capture_switch)
                *w.library.capture_switch() = w.capturing;
            w.answered = request;
        }
        // 4 and 3 share no factor, so twelve rounds pair every depth with both nested and single
        // throws; rounds 1, 4, 7 and 10 nest at depths 3, 1, 24 and 8.
        throw_and_catch(w, depths[round % 4], round, round % 3 == 1);
        RaiseException(own_code, 0, 0, nullptr);
        ++w.raises;
        w.rounds = round + 1;
    }
    return 0;
}

} // namespace

crowd::crowd(unsigned count, linked_copy library) : count_(count < max_workers ? count : max_workers)
{
    own_codes_resumed = 0;
    handler_ = AddVectoredExceptionHandler(0, resume_own_code);
    if (!handler_)
        return;
    for (; started_ < count_; ++started_) {
        worker& w = workers_[started_];
        // Only the assumed state: `answered` and the request number both start at 0, so the switch
        // itself is not written before the first capture().
        w.capturing = true;
        w.library = library;
        w.stopping = &stopping_;
        w.holding = &holding_;
        w.request = &request_;
        w.capture_wanted = &capture_wanted_;
        threads_[started_] = CreateThread(nullptr, 0, work, &workers_[started_], 0, nullptr);
        if (!threads_[started_])
            break;
    }
}

bool crowd::all_advance(DWORD timeout_ms) const
{
    LONG64 before[max_workers];
    for (unsigned i = 0; i < started_; ++i)
        before[i] = workers_[i].rounds;
    const ULONGLONG deadline = GetTickCount64() + timeout_ms;
    // Two more loops are needed, since the first may have begun before the call: from 5, reaching
    // 6 proves nothing, 7 does. Held workers run into the timeout.
    for (unsigned i = 0; i < started_; ++i)
        while (workers_[i].rounds <= before[i] + 1) {
            if (GetTickCount64() > deadline)
                return false;
            Sleep(1);
        }
    return true;
}

bool crowd::hold(DWORD timeout_ms)
{
    // Only the workers set `parked`, and only while held: a flag left from an earlier hold
    // cannot pass for this one.
    for (unsigned i = 0; i < started_; ++i)
        workers_[i].parked = 0;
    holding_ = 1;
    const ULONGLONG deadline = GetTickCount64() + timeout_ms;
    for (unsigned i = 0; i < started_; ++i)
        while (!workers_[i].parked) {
            // holding_ stays set after a timeout, so release() is still needed.
            if (GetTickCount64() > deadline)
                return false;
            Sleep(1);
        }
    return true;
}

bool crowd::capture(bool on, DWORD timeout_ms)
{
    // Written before the number that announces it. Held workers do not get as far as answering, so
    // release them first.
    capture_wanted_ = on;
    const LONG request = ++request_;
    const ULONGLONG deadline = GetTickCount64() + timeout_ms;
    for (unsigned i = 0; i < started_; ++i)
        while (workers_[i].answered != request) {
            if (GetTickCount64() > deadline)
                return false;
            Sleep(0);
        }
    return true;
}

void crowd::describe() const
{
    for (unsigned i = 0; i < started_; ++i) {
        DWORD code = 0;
        GetExitCodeThread(threads_[i], &code);
        if (code == STILL_ACTIVE)
            printf("  worker %u: %lld loops, still running\n", i, workers_[i].rounds);
        else
            printf("  worker %u: %lld loops, ended unasked (exit code 0x%lx)\n", i, workers_[i].rounds,
                   code);
    }
}

bool crowd::stop(DWORD timeout_ms)
{
    stopping_ = 1;
    bool ended = true;
    // Waiting on zero handles is an error, which would make an empty crowd or a second stop()
    // report failure.
    if (started_)
        ended = WaitForMultipleObjects(started_, threads_, TRUE, timeout_ms) == WAIT_OBJECT_0;
    for (unsigned i = 0; i < started_; ++i)
        CloseHandle(threads_[i]);
    started_ = 0;
    if (handler_)
        RemoveVectoredExceptionHandler(handler_);
    handler_ = nullptr;
    return ended;
}

worker crowd::totals() const
{
    worker sum = {};
    // Runs to count_ because stop() zeroes started_; workers that never started add zeros.
    for (unsigned i = 0; i < count_; ++i) {
        sum.rounds += workers_[i].rounds;
        sum.throws += workers_[i].throws;
        sum.raises += workers_[i].raises;
        sum.wrong_catches += workers_[i].wrong_catches;
        sum.wrong_traces += workers_[i].wrong_traces;
    }
    return sum;
}

LONG64 crowd::raises_resumed() const
{
    return own_codes_resumed;
}

bool catches(int frames, trace_query query)
{
    volatile unsigned serial = 0x5eed;
    try {
        descend(frames, serial);
    } catch (const storm_error& e) {
        return e.serial == serial && (!query || shows_the_throw(query()));
    }
    return false;
}

bool unloaded(const char* name, HMODULE base)
{
    if (GetModuleHandleA(name))
        return false;
    MEMORY_BASIC_INFORMATION info;
    // A failed query counts as gone. Otherwise the address must be free, hold something other than
    // an image, or lie in an image with another base.
    if (VirtualQuery(base, &info, sizeof info) != sizeof info)
        return true;
    return info.State == MEM_FREE || info.Type != MEM_IMAGE || info.AllocationBase != base;
}

unsigned cycles(unsigned base)
{
    return run_size::scaled(base);
}

bool quiet_unload()
{
    return run_size::from_environment("ORVANE_STORM_QUIET_UNLOAD", 0) != 0;
}

unsigned worker_count()
{
    const unsigned long long n = run_size::from_environment("ORVANE_STORM_WORKERS", 4);
    // Compared before narrowing, so a huge setting gives 16 instead of wrapping to a small number.
    return n < max_workers ? unsigned(n) : max_workers;
}

} // namespace storm
