// fmt::format("{}", ...) for the C++ front end: the text of orvane/stacktrace/trace_text.h, with
// the fill, alignment and width of a string. Only for programs that use the fmt library (link it
// as well); nothing else of the package includes this header.
#ifndef ORVANE_STACKTRACE_TRACE_FMT_H
#define ORVANE_STACKTRACE_TRACE_FMT_H

#include <orvane/stacktrace/trace_text.h>

#ifdef ORVANE_STACKTRACE_HAVE_TRACE
#include <fmt/format.h>

template <>
struct fmt::formatter<orvane::stacktrace::trace_entry> : fmt::formatter<fmt::string_view> {
    template <class Context>
    auto format(const orvane::stacktrace::trace_entry& entry, Context& context) const -> decltype(context.out())
    {
        const std::string text = to_string(entry);
        return fmt::formatter<fmt::string_view>::format(fmt::string_view(text), context);
    }
};

template <>
struct fmt::formatter<orvane::stacktrace::trace> : fmt::formatter<fmt::string_view> {
    template <class Context>
    auto format(const orvane::stacktrace::trace& frames, Context& context) const -> decltype(context.out())
    {
        const std::string text = to_string(frames);
        return fmt::formatter<fmt::string_view>::format(fmt::string_view(text), context);
    }
};
#endif

#endif
