// std::string results on top of orvane/stacktrace/symbols.h, for compilers that come with a
// C++ standard library (the header declares nothing where <string> is missing).
#ifndef ORVANE_STACKTRACE_SYMBOLS_STRING_H
#define ORVANE_STACKTRACE_SYMBOLS_STRING_H

#include <orvane/stacktrace/symbols.h>

#if defined(__has_include)
#if __has_include(<string>)
#define ORVANE_SYMBOLS_HAVE_STRING 1
#endif
#elif defined(_MSC_VER)
#define ORVANE_SYMBOLS_HAVE_STRING 1
#endif

#ifdef ORVANE_SYMBOLS_HAVE_STRING
#include <string>

namespace orvane {
namespace symbols {

// The text of orvane_symbols_format_with (flags: ORVANE_SYMBOLS_SKIP_THROW_MACHINERY, or 0 for
// orvane_symbols_format's), in one string: "" for a null trace.
inline std::string format(const void* frames, unsigned flags)
{
    std::string text(1024, '\0');
    // A module loaded between two calls can lengthen the text: measure until it fits.
    for (;;) {
        size_t needed = orvane_symbols_format_with(frames, flags, &text[0], text.size());
        if (needed <= text.size()) {
            text.resize(needed - 1);
            return text;
        }
        text.resize(needed);
    }
}

// The text of orvane_symbols_format, in one string: "" for a null trace.
inline std::string format(const void* frames)
{
    return format(frames, 0);
}

// The text format writes for one return address of a trace, without the index and the final
// newline: one line, or a line per function when calls were inlined there (joined by "\n");
// "" for null.
inline std::string describe_frame(const void* return_address)
{
    const void* one[2] = {return_address, nullptr};
    const std::string text = format(one);
    const size_t index_width = 5; // "#0   " at the start of each of the frame's lines
    std::string lines;
    for (size_t start = 0; start + index_width < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start + index_width) {
            if (!lines.empty())
                lines += '\n';
            lines.append(text, start + index_width, end - start - index_width);
        }
        start = end + 1;
    }
    return lines;
}

} // namespace symbols
} // namespace orvane
#endif

#endif
