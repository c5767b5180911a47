/*
 * Reshapes the configurator's output for display and picks out the lines telling why it failed.
 * Both jobs split the text into lines and use EchoStart to find the echo block, a header with four
 * lines after it. FormatResultText relabels that block and lists the rest below it, while
 * ConfiguratorCause ignores it and looks only at the rest.
 */
#include "ResultText.h"

#include <vector>

#include "Texts.h"

namespace {

// The order must match ResultLabels::formats and the four lines after the header, since one index
// serves all three.
const std::array<std::wstring, 4> ECHO_PREFIXES = {L"-d: ", L"-1: ", L"-2: ", L"-i: "};
const std::wstring ECHO_HEADER = L"Your Command Parameters Are :";

// Lines split at CR, LF or CR LF; a break at the very end adds no line.
std::vector<std::wstring> SplitOutput(const std::wstring& text) {
    std::vector<std::wstring> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t stop = text.find_first_of(L"\r\n", start);
        if (stop == std::wstring::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, stop - start));
        start = stop + ((text[stop] == L'\r' && stop + 1 < text.size() && text[stop + 1] == L'\n') ? 2 : 1);
    }
    return lines;
}

// Where the echo block starts: the header line when the configurator's
// output holds one with four lines after it, else line 0.
size_t EchoStart(const std::vector<std::wstring>& lines) {
    // The bound guarantees that a header found here has its four lines, so start + 4 can be
    // indexed.
    for (size_t i = 0; i + 4 < lines.size(); ++i)
        if (lines[i] == ECHO_HEADER) return i;
    return 0;
}

}  // namespace

std::wstring AfterPrefix(const std::wstring& line, const std::wstring& prefix) {
    size_t at = line.find(prefix);
    return at == std::wstring::npos ? L"" : line.substr(at + prefix.size());
}

std::wstring FormatResultText(const std::wstring& output, const ResultLabels& labels) {
    std::vector<std::wstring> lines = SplitOutput(output);
    // With at least five lines, start + 4 exists even when EchoStart falls back to 0.
    if (lines.size() <= 4) return output;

    size_t start = EchoStart(lines);
    std::wstring memo;
    for (size_t i = 0; i < 4; ++i) {
        memo += FormatText(labels.formats[i], {AfterPrefix(lines[start + 1 + i], ECHO_PREFIXES[i])});
        memo += L"\r\n\r\n";
    }
    memo += labels.heading;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i >= start && i <= start + 4) continue;
        memo += L"\r\n";
        memo += lines[i];
    }
    return memo;
}

std::wstring ConfiguratorCause(const std::wstring& output) {
    std::vector<std::wstring> lines = SplitOutput(output);
    size_t start = EchoStart(lines);
    // EchoStart also returns 0 when it finds no header, so the line is compared again before
    // anything is left out.
    bool echoed = lines.size() > start + 4 && lines[start] == ECHO_HEADER;
    std::vector<std::wstring> told;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (echoed && i >= start && i <= start + 4) continue;
        if (lines[i].find_first_not_of(L" \t") != std::wstring::npos) told.push_back(lines[i]);
    }
    if (told.empty()) return L"";
    std::wstring cause = told.size() >= 2 ? told[told.size() - 2] + L"\r\n" : L"";
    return cause + told.back();
}
