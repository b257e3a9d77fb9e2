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

// The text of orvane_symbols_format, in one string: "" for a null trace.
inline std::string format(const void* frames)
{
    std::string text(1024, '\0');
    // A module loaded between two calls can lengthen the text: measure until it fits.
    for (;;) {
        size_t needed = orvane_symbols_format(frames, &text[0], text.size());
        if (needed <= text.size()) {
            text.resize(needed - 1);
            return text;
        }
        text.resize(needed);
    }
}

// One line for one return address of a trace, as format writes it, without the index and the
// newline; "" for null.
inline std::string describe_frame(const void* return_address)
{
    const void* one[2] = {return_address, nullptr};
    std::string line = format(one);
    const size_t index_width = 5; // "#0   "
    if (line.size() <= index_width)
        return std::string();
    return line.substr(index_width, line.size() - index_width - 1);
}

} // namespace symbols
} // namespace orvane
#endif

#endif
