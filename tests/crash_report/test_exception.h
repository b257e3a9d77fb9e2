// The exceptions that the crash report tests throw. A std::exception with MSVC's layout for the
// MSVC-ABI build, which has no C++ standard library (what real MSVC programs get from theirs):
// its vftable holds the scalar deleting destructor, then what().
#ifndef ORVANE_TESTS_CRASH_REPORT_TEST_EXCEPTION_H
#define ORVANE_TESTS_CRASH_REPORT_TEST_EXCEPTION_H

#ifdef _MSC_VER
namespace std {
class exception {
public:
    exception() noexcept : data_{nullptr, false} {}
    explicit exception(const char* message) noexcept : data_{message, false} {}
    virtual ~exception() noexcept {}
    virtual const char* what() const { return data_.what ? data_.what : "Unknown exception"; }

private:
    struct {
        const char* what;
        bool do_free;
    } data_;
};
} // namespace std
#else
#include <exception>
#endif

// Another base first, so that std::exception lies inside the object at an offset of its own.
struct error_context {
    virtual ~error_context() {}
    int line = 21;
};

struct config_error : error_context, std::exception {
    explicit config_error(const char* text) : message(text) {}
    const char* what() const noexcept override { return message; }
    const char* message;
};

// No std::exception: a report without a what line.
struct plain_error {
    int code;
};

#endif
