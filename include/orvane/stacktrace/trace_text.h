// Names and text for the C++ front end (orvane/stacktrace/trace.h), through orvane_symbols: link
// orvane::symbols beside orvane::throwtrace. Declares nothing where the C++ standard library is
// missing, as trace.h.
//
//     auto where = orvane::stacktrace::trace::from_current_exception();
//     std::cerr << where;                        // or to_string(where), std::format("{}", where)
//     for (const auto& frame : where)
//         log(frame.description(), frame.source_file(), frame.source_line());
//
// The text of a trace is orvane_symbols_format's for its frames: a line a frame, a frame with
// inlined calls a line per function, the throw machinery included (to_string(frames,
// ORVANE_SYMBOLS_SKIP_THROW_MACHINERY) leaves it out). Each call resolves again: a module loaded
// or unloaded meanwhile is seen.
#ifndef ORVANE_STACKTRACE_TRACE_TEXT_H
#define ORVANE_STACKTRACE_TRACE_TEXT_H

#include <orvane/stacktrace/symbols_string.h>
#include <orvane/stacktrace/trace.h>

#ifdef ORVANE_STACKTRACE_HAVE_TRACE
#include <ostream>
#if defined(__has_include)
#if __has_include(<version>)
#include <version>
#endif
#endif
#ifdef __cpp_lib_format
#include <format>
#endif

namespace orvane {
namespace stacktrace {
namespace detail {

// The innermost function of the frame's inline chain, as orvane_symbols_format's first line for
// the frame names it; false when the address lies in no module.
inline bool innermost_call(const void* return_address, orvane_symbols_frame& out) noexcept
{
    return return_address && orvane_symbols_resolve_frame_chain(return_address, &out, 1) > 0;
}

} // namespace detail

inline std::string trace_entry::description() const
{
    orvane_symbols_frame frame;
    return detail::innermost_call(address_, frame) ? std::string(frame.function) : std::string();
}

inline std::string trace_entry::source_file() const
{
    orvane_symbols_frame frame;
    return detail::innermost_call(address_, frame) ? std::string(frame.file) : std::string();
}

inline std::uint_least32_t trace_entry::source_line() const
{
    orvane_symbols_frame frame;
    return detail::innermost_call(address_, frame) ? frame.line : 0;
}

// The frame as a line of orvane_symbols_format writes it, without the index (lines of the
// inlined calls joined by "\n"); "" for a null entry.
inline std::string to_string(const trace_entry& entry)
{
    return symbols::describe_frame(entry.native_handle());
}

// orvane_symbols_format_with's text of the frames, every line ended by "\n"; "" for an empty
// trace. flags: ORVANE_SYMBOLS_SKIP_THROW_MACHINERY numbers the lines from the function that
// threw; 0 (to_string(frames)) writes orvane_symbols_format's text.
inline std::string to_string(const trace& frames, unsigned flags)
{
    std::vector<const void*> buffer;
    buffer.reserve(frames.size() + 1);
    for (const trace_entry& entry : frames)
        buffer.push_back(entry.native_handle());
    buffer.push_back(nullptr);
    return symbols::format(buffer.data(), flags);
}

inline std::string to_string(const trace& frames) { return to_string(frames, 0); }

inline std::ostream& operator<<(std::ostream& out, const trace_entry& entry) { return out << to_string(entry); }
inline std::ostream& operator<<(std::ostream& out, const trace& frames) { return out << to_string(frames); }

} // namespace stacktrace
} // namespace orvane

#ifdef __cpp_lib_format
// std::format("{}", ...): the to_string text, with the fill, alignment and width of a string.
template <>
struct std::formatter<orvane::stacktrace::trace_entry> : std::formatter<std::string> {
    template <class Context>
    auto format(const orvane::stacktrace::trace_entry& entry, Context& context) const
    {
        return std::formatter<std::string>::format(to_string(entry), context);
    }
};

template <>
struct std::formatter<orvane::stacktrace::trace> : std::formatter<std::string> {
    template <class Context>
    auto format(const orvane::stacktrace::trace& frames, Context& context) const
    {
        return std::formatter<std::string>::format(to_string(frames), context);
    }
};
#endif
#endif

#endif
