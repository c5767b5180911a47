// What a run has to say, line by line, without printing it: the libraries
// add lines here and the front end prints them (or a test reads them).
#pragma once

#include <functional>
#include <string>
#include <vector>

enum class Stream { out, err };

struct ReportLine {
    Stream stream;
    std::string text;  // one or more whole lines, each ending in "\n"
};

class Report {
public:
    using Sink = std::function<void(const ReportLine&)>;

    // `sink`, when given, sees each line as it is added, so that a front end
    // prints it in order with what the lower layers print themselves.
    explicit Report(Sink sink = {}) : sink_(std::move(sink)) {}

    // A printf-style line (or lines) for standard output.
    void out(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // A file error in the C library's perror style on standard error:
    // `what`, ": " and the system's text for `error_number`.
    void system_error(const char* what, int error_number);
    void add(Stream stream, std::string text);

    const std::vector<ReportLine>& lines() const { return lines_; }
    // Everything written to one stream, in order.
    std::string text(Stream stream) const;

private:
    Sink sink_;
    std::vector<ReportLine> lines_;
};
