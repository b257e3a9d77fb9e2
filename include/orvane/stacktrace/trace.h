// The C++ front end of orvane_throwtrace: a trace that owns a copy of its frames, in the shape of
// C++23's std::stacktrace, for compilers that come with a C++ standard library (the header
// declares nothing where <vector> is missing, as in the MSVC-ABI cross build; test
// ORVANE_STACKTRACE_HAVE_TRACE).
//
//     catch (const std::exception& e) {
//         auto where = orvane::stacktrace::trace::from_current_exception();
//         std::cerr << where;                     // orvane/stacktrace/trace_text.h
//     }
//
// Header-only over the C functions of throwtrace.h: link orvane::throwtrace. The copy is the
// caller's to keep, pass to other threads and read after later throws, unlike the buffer the C
// query lends. Naming the frames (description(), source_file(), source_line(), to_string,
// operator<<, the formatters) needs orvane/stacktrace/trace_text.h and orvane::symbols.
#ifndef ORVANE_STACKTRACE_TRACE_H
#define ORVANE_STACKTRACE_TRACE_H

#include <orvane/stacktrace/frames.h>
#include <orvane/stacktrace/throwtrace.h>

#if defined(__has_include)
#if __has_include(<vector>)
#define ORVANE_STACKTRACE_HAVE_TRACE 1
#endif
#elif defined(_MSC_VER)
#define ORVANE_STACKTRACE_HAVE_TRACE 1
#endif

#ifdef ORVANE_STACKTRACE_HAVE_TRACE
#include <cstddef>
#include <cstdint>
#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#endif
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace orvane {
namespace stacktrace {

// One frame of a trace: a return address (a null entry has none).
class trace_entry {
public:
    using native_handle_type = const void*;

    constexpr trace_entry() noexcept = default;
    constexpr explicit trace_entry(native_handle_type return_address) noexcept : address_(return_address) {}

    constexpr native_handle_type native_handle() const noexcept { return address_; }
    constexpr explicit operator bool() const noexcept { return address_ != nullptr; }

    // Resolved on each call through orvane_symbols; defined in orvane/stacktrace/trace_text.h,
    // which a translation unit that calls them includes. For the call that the return address
    // follows, in the innermost function the compiler inlined there: its name as
    // orvane_symbols_format writes it, its source file as the debug information spells the path,
    // its line; "" and 0 where they are not known.
    inline std::string description() const;
    inline std::string source_file() const;
    inline std::uint_least32_t source_line() const;

    friend constexpr bool operator==(trace_entry a, trace_entry b) noexcept { return a.address_ == b.address_; }
    friend constexpr bool operator!=(trace_entry a, trace_entry b) noexcept { return a.address_ != b.address_; }
    friend bool operator<(trace_entry a, trace_entry b) noexcept { return std::less<const void*>()(a.address_, b.address_); }

private:
    native_handle_type address_ = nullptr;
};

// The frames of one trace, innermost first, owned: copies, moves and keeps like a vector.
class trace {
    using frames = std::vector<trace_entry>;

public:
    using value_type = trace_entry;
    using const_reference = const trace_entry&;
    using reference = const_reference;
    using const_iterator = frames::const_iterator;
    using iterator = const_iterator;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;
    using reverse_iterator = const_reverse_iterator;
    using difference_type = frames::difference_type;
    using size_type = frames::size_type;

    trace() noexcept = default;

    // The frames recorded when the exception being handled on this thread was thrown (see
    // orvane_stacktrace_impl_current_exception_stacktrace); empty outside a catch block, when it
    // has no trace, or when no memory could be had for the copy.
    static trace from_current_exception() noexcept
    {
        return copy_of(orvane_stacktrace_impl_current_exception_stacktrace());
    }

    // For terminate handlers and unhandled-exception filters: the frames of the exception nobody
    // caught (see orvane_stacktrace_impl_uncaught_exception_stacktrace, whose argument this is:
    // an EXCEPTION_RECORD* on Windows, the thrown object on Linux, or null); empty when there
    // are none.
    static trace from_uncaught_exception(const void* exception_record = nullptr) noexcept
    {
        return copy_of(orvane_stacktrace_impl_uncaught_exception_stacktrace(exception_record));
    }

    // The calling thread's frames now, from the function that calls current() outwards, as
    // std::stacktrace::current gives them: `skip` more dropped at the innermost end, at most
    // max_depth kept (and never more than 511, the library's own traces' bound); empty when no
    // memory could be had. Kept out of line so that its caller's frame is a frame of its own.
#if defined(_MSC_VER) && !defined(__clang__)
    __declspec(noinline)
#else
    __attribute__((noinline))
#endif
    static trace current(size_type skip = 0, size_type max_depth = max_frames - 1) noexcept
    {
#if defined(_MSC_VER) && !defined(__clang__)
        const void* const call_in_caller = _ReturnAddress();
#else
        const void* const call_in_caller = __builtin_return_address(0);
#endif
        // Where a walk starts differs by platform (the walker's own frames, this function's):
        // the caller's frame is found among the first few by its return address.
        const void* first[4];
        const std::size_t seen = detail::this_thread_frames::collect(first, 4, 0);
        std::size_t own_frames = 0;
        while (own_frames < seen && first[own_frames] != call_in_caller)
            ++own_frames;
        if (own_frames == seen || skip > 0xffff)
            return trace();
        const void* buffer[max_frames];
        if (max_depth > max_frames - 1)
            max_depth = max_frames - 1;
        const std::size_t count = detail::this_thread_frames::collect(buffer, max_depth, own_frames + skip);
        buffer[count] = nullptr;
        return copy_of(buffer);
    }

    const_iterator begin() const noexcept { return frames_.begin(); }
    const_iterator end() const noexcept { return frames_.end(); }
    const_iterator cbegin() const noexcept { return frames_.cbegin(); }
    const_iterator cend() const noexcept { return frames_.cend(); }
    const_reverse_iterator rbegin() const noexcept { return frames_.rbegin(); }
    const_reverse_iterator rend() const noexcept { return frames_.rend(); }
    const_reverse_iterator crbegin() const noexcept { return frames_.crbegin(); }
    const_reverse_iterator crend() const noexcept { return frames_.crend(); }

    bool empty() const noexcept { return frames_.empty(); }
    size_type size() const noexcept { return frames_.size(); }
    size_type max_size() const noexcept { return frames_.max_size(); }

    const_reference operator[](size_type i) const { return frames_[i]; }
    // std::out_of_range past the end, as the standard library's containers do.
    const_reference at(size_type i) const { return frames_.at(i); }

    void swap(trace& other) noexcept { frames_.swap(other.frames_); }
    friend void swap(trace& a, trace& b) noexcept { a.swap(b); }

    friend bool operator==(const trace& a, const trace& b) noexcept { return a.frames_ == b.frames_; }
    friend bool operator!=(const trace& a, const trace& b) noexcept { return a.frames_ != b.frames_; }

private:
    // The library's frame buffers: null-terminated, at most 511 addresses.
    static constexpr std::size_t max_frames = 512;

    static trace copy_of(const void* buffer) noexcept
    {
        trace copy;
        const void* const* frames = static_cast<const void* const*>(buffer);
        if (!frames)
            return copy;
        std::size_t count = 0;
        while (count < max_frames && frames[count])
            ++count;
        // Inside a catch block: running out of memory leaves the trace empty rather than
        // throwing out of it.
#if defined(__cpp_exceptions) || defined(_CPPUNWIND)
        try {
#endif
            copy.frames_.reserve(count);
#if defined(__cpp_exceptions) || defined(_CPPUNWIND)
        } catch (...) {
            return copy;
        }
#endif
        for (std::size_t i = 0; i < count; ++i)
            copy.frames_.emplace_back(frames[i]);
        return copy;
    }

    frames frames_;
};

} // namespace stacktrace
} // namespace orvane
#endif

#endif
