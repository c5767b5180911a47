// The configurator's output as the result window shows it: its echo lines
// relabelled, the rest under a heading.
#pragma once

#include <array>
#include <string>

// AfterPrefix: line, prefix -> everything after the prefix's first
// occurrence. Failure value: "" (no occurrence).
std::wstring AfterPrefix(const std::wstring& line, const std::wstring& prefix);

struct ResultLabels {
    std::array<std::wstring, 4> formats;  // for the "-d: ", "-1: ", "-2: ", "-i: " lines
    std::wstring heading;                 // above the rest of the output
};

// FormatResult's text: output, labels -> the memo's lines joined by CR LF.
// Four lines or fewer come back unchanged. Otherwise the echo lines after
// "Your Command Parameters Are :" are labelled wherever that line stands
// (lines printed ahead of it, such as error lines, go under the heading
// with the rest); without it, lines 1 to 4 are labelled by their place.
std::wstring FormatResultText(const std::wstring& output, const ResultLabels& labels);

// ConfiguratorCause: the configurator's output -> the lines that say why it
// failed: the last two lines that are not blank outside its echo block
// (its cause line, then its failure line), joined by CR LF. Failure value:
// "" (it printed nothing else).
std::wstring ConfiguratorCause(const std::wstring& output);
