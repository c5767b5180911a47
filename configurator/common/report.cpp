/*
 * Keeps a run's lines in the order they were added and shows each one to the sink, if there is
 * one, as soon as it is stored. The printf and perror forms both end in add, so no line gets past
 * the sink.
 */
#include "report.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

void Report::add(Stream stream, std::string text) {
    lines_.push_back(ReportLine{stream, std::move(text)});
    if (sink_) sink_(lines_.back());
}

void Report::out(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The measuring pass uses up args, so the pass that writes needs its own copy. A format that
    // fails or yields nothing still adds a line, an empty one.
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    add(Stream::out, std::move(text));
}

void Report::system_error(const char* what, int error_number) {
    add(Stream::err, std::string(what) + ": " + std::strerror(error_number) + "\n");
}

std::string Report::text(Stream stream) const {
    std::string all;
    for (const ReportLine& line : lines_)
        if (line.stream == stream) all += line.text;
    return all;
}
