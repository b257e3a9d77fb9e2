// What a report needs of its platform: the calling thread's id, the report lock's word, where the
// text goes and the memory set aside at install (report_output_windows.cpp,
// report_output_linux.cpp). Everything but set_aside and give_back runs on the report path: it
// allocates nothing and is safe in a dying process.
#ifndef ORVANE_CRASH_REPORT_REPORT_OUTPUT_H
#define ORVANE_CRASH_REPORT_REPORT_OUTPUT_H

#include <stddef.h>

namespace orvane {
namespace crash_report {

// The id the system shows for the calling thread; never 0.
unsigned long this_thread_id() noexcept;

// The report lock's word, the id of the thread inside a report or 0: replaced by `desired` when
// it holds `expected`, atomically. Returns what it held.
unsigned long swap_report_owner(unsigned long expected, unsigned long desired) noexcept;
// While another thread writes its report.
void wait_a_moment() noexcept;

void write_to_standard_error(const char* text, size_t size) noexcept;
// Opens the file for this write only, made when missing, and appends to it.
void append_to_file(const char* path, const char* text, size_t size) noexcept;

// Memory for the install's buffers; null when there is none.
void* set_aside(size_t size) noexcept;
void give_back(void* block) noexcept;

// Keeps this library mapped for the rest of the process: its handlers stay installed.
void stay_loaded() noexcept;

} // namespace crash_report
} // namespace orvane

#endif
