// What a run has to say, line by line, without printing it: the libraries
// add lines here and the front end prints them (or a test reads them).
//
// The one way a routine of the libraries answers: done or failed is a bool
// (false its failure value); a routine that delivers a value (a descriptor,
// a position, a byte count) returns it, its failure value on its contract
// line. Either way a failure leaves its reason here, in the report the
// routine was handed, and any line it has to print goes here too.
#pragma once

#include <functional>
#include <string>
#include <utility>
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

    // reason / set_reason: why the last routine handed this report failed,
    // one line without a line break, for its caller to word its own line
    // from; empty when none said. A routine that starts anew clears it.
    const std::string& reason() const { return reason_; }
    void set_reason(std::string reason) { reason_ = std::move(reason); }
    void clear_reason() { reason_.clear(); }

    const std::vector<ReportLine>& lines() const { return lines_; }
    // Everything written to one stream, in order.
    std::string text(Stream stream) const;

private:
    Sink sink_;
    std::vector<ReportLine> lines_;
    std::string reason_;
};

// Keeps a report's reason as it is while the scope lasts: the lines a call
// inside adds stay, but its reason does not replace the one its caller
// words itself (a file-system reader, for a read that failed).
class ReasonKept {
public:
    explicit ReasonKept(Report& report) : report_(report), kept_(report.reason()) {}
    ~ReasonKept() { report_.set_reason(std::move(kept_)); }
    ReasonKept(const ReasonKept&) = delete;
    ReasonKept& operator=(const ReasonKept&) = delete;

private:
    Report& report_;
    std::string kept_;
};
