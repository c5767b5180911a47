/*
 * Edits INI text held in a string by splitting it into lines, locating one section and rejoining
 * the lines. Each public function that takes a section goes through SplitLines and FindSection;
 * the reading ones then scan the section's range with KeyName, and the changing ones alter the
 * line list and hand it to Join. No state survives a call, so a caller making several changes
 * passes each result on to the next call. Where section names repeat, the first such section is
 * the one read and changed.
 */
#include "ProfileText.h"

#include <cctype>
#include <vector>

namespace {

// Keeping each line's own end lets Join give back untouched lines byte for byte, even when a file
// mixes line ends.
struct Line {
    std::string body;  // without its line end
    std::string end;   // "\r\n", "\n", "\r" or "" for a last line without one
};

std::vector<Line> SplitLines(const std::string& text) {
    std::vector<Line> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t stop = text.find_first_of("\r\n", start);
        if (stop == std::string::npos) {
            lines.push_back({text.substr(start), ""});
            break;
        }
        // CR LF must count as one end; taken as two, it would add an empty line after every real
        // one. With "a\r\nb", stop is 1, endLength is 2 and the next line starts at 3.
        size_t endLength = (text[stop] == '\r' && stop + 1 < text.size() && text[stop + 1] == '\n') ? 2 : 1;
        lines.push_back({text.substr(start, stop - start), text.substr(stop, endLength)});
        start = stop + endLength;
    }
    return lines;
}

std::string Join(const std::vector<Line>& lines) {
    std::string text;
    for (const Line& line : lines) text += line.body + line.end;
    return text;
}

std::string Trim(const std::string& text) {
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    // The casts matter: tolower is undefined for negative values, which a plain char above 127 can
    // give.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The section name of a "[name]" line; nullopt for every other line.
std::optional<std::string> SectionName(const std::string& body) {
    std::string trimmed = Trim(body);
    if (trimmed.empty() || trimmed[0] != '[') return std::nullopt;
    size_t close = trimmed.find(']');
    // An unclosed heading still opens a section, so "[boot loader" is named "boot loader".
    if (close == std::string::npos) return Trim(trimmed.substr(1));
    return Trim(trimmed.substr(1, close - 1));
}

// The key of a "key=value" line; nullopt when the line has no "=".
std::optional<std::string> KeyName(const std::string& body) {
    // The first "=" divides the line, so "a=b=c" has the key "a" and the value "b=c". A leading
    // ";" gets no special treatment and becomes part of the key.
    size_t equals = body.find('=');
    if (equals == std::string::npos) return std::nullopt;
    return Trim(body.substr(0, equals));
}

// The range [first, last) of the section's lines after its heading; first
// is lines.size() + 1 when the section is missing.
struct SectionRange {
    size_t heading, first, last;
};

std::optional<SectionRange> FindSection(const std::vector<Line>& lines, const std::string& section) {
    for (size_t i = 0; i < lines.size(); ++i) {
        std::optional<std::string> name = SectionName(lines[i].body);
        if (!name || !SameName(*name, section)) continue;
        // The section runs up to the next heading of whatever name, or to the end of the text;
        // blank lines before that heading belong to it.
        size_t last = i + 1;
        while (last < lines.size() && !SectionName(lines[last].body)) ++last;
        return SectionRange{i, i + 1, last};
    }
    return std::nullopt;
}

// New lines copy the first line end found in the text; CR LF serves when there is none, as in an
// empty text.
std::string LineEndOf(const std::vector<Line>& lines) {
    for (const Line& line : lines)
        if (!line.end.empty()) return line.end;
    return "\r\n";
}

}  // namespace

std::optional<std::string> ProfileValue(const std::string& text, const std::string& section, const std::string& key) {
    std::vector<Line> lines = SplitLines(text);
    std::optional<SectionRange> range = FindSection(lines, section);
    if (!range) return std::nullopt;
    for (size_t i = range->first; i < range->last; ++i) {
        std::optional<std::string> name = KeyName(lines[i].body);
        if (!name || !SameName(*name, key)) continue;
        std::string value = Trim(lines[i].body.substr(lines[i].body.find('=') + 1));
        // Blanks are trimmed before the quotes go, so blanks inside the quotes survive. The size
        // test keeps a lone quote character from counting as both the opening and the closing one.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        return value;
    }
    return std::nullopt;
}

long ProfileInteger(const std::string& value) {
    size_t i = 0;
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
    bool negative = false;
    // The sign is consumed here whichever it is, but only "-" sets the flag.
    if (i < value.size() && (value[i] == '-' || value[i] == '+')) negative = value[i++] == '-';
    int base = 10;
    // The prefix is recognised only after blanks and sign, so "-0x10" gives -16. A bare "0x" has
    // no digits after it and gives 0.
    if (i + 1 < value.size() && value[i] == '0' && (value[i + 1] == 'x' || value[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    unsigned long number = 0;
    for (; i < value.size(); ++i) {
        int digit;
        char c = value[i];
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else break;
        // Unsigned arithmetic makes an oversized number wrap instead of being undefined. "0x1F"
        // goes 1, then 1 * 16 + 15 = 31.
        number = number * static_cast<unsigned long>(base) + static_cast<unsigned long>(digit);
    }
    long result = static_cast<long>(number);
    return negative ? -result : result;
}

std::string WithProfileKey(const std::string& text, const std::string& section, const std::string& key,
                           const std::string& value) {
    std::vector<Line> lines = SplitLines(text);
    const std::string end = LineEndOf(lines);
    const std::string entry = key + "=" + value;
    std::optional<SectionRange> range = FindSection(lines, section);
    if (!range) {
        // A last line without an end gets one first, or the new heading would be glued to it.
        if (!lines.empty() && lines.back().end.empty()) lines.back().end = end;
        lines.push_back({"[" + section + "]", end});
        lines.push_back({entry, end});
        return Join(lines);
    }
    // Only the first line with this key is rewritten; later duplicates stay, and ProfileValue also
    // reads the first. The line's end is untouched because only its body changes.
    for (size_t i = range->first; i < range->last; ++i) {
        std::optional<std::string> name = KeyName(lines[i].body);
        if (name && SameName(*name, key)) {
            // The key keeps its spelling in the file, as the profile functions keep it.
            lines[i].body = *name + "=" + value;
            return Join(lines);
        }
    }
    // After the section's last line that is not blank (or its heading).
    size_t at = range->last;
    while (at > range->first && Trim(lines[at - 1].body).empty()) --at;
    // at - 1 is valid even in an empty section, where it is the heading. For a heading at 0,
    // "timeout=30" at 1 and a blank at 2, at drops from 3 to 2, so the entry lands before the
    // blank line.
    if (lines[at - 1].end.empty()) lines[at - 1].end = end;
    lines.insert(lines.begin() + static_cast<long>(at), Line{entry, end});
    return Join(lines);
}

std::vector<ProfileEntry> ProfileEntries(const std::string& text, const std::string& section) {
    std::vector<ProfileEntry> entries;
    std::vector<Line> lines = SplitLines(text);
    std::optional<SectionRange> range = FindSection(lines, section);
    if (!range) return entries;
    // Repeated keys each give an entry, in file order; lines without "=" are skipped.
    for (size_t i = range->first; i < range->last; ++i) {
        std::optional<std::string> name = KeyName(lines[i].body);
        if (!name) continue;
        std::string value = Trim(lines[i].body.substr(lines[i].body.find('=') + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        entries.push_back({*name, value});
    }
    return entries;
}

std::string WithoutProfileKey(const std::string& text, const std::string& section, const std::string& key) {
    std::vector<Line> lines = SplitLines(text);
    std::optional<SectionRange> range = FindSection(lines, section);
    if (!range) return text;
    std::vector<Line> kept;
    for (size_t i = 0; i < lines.size(); ++i) {
        // Outside the section the name stays empty, so the same key elsewhere is kept. Within it
        // every line with the key goes, not just the first.
        std::optional<std::string> name = i >= range->first && i < range->last ? KeyName(lines[i].body) : std::nullopt;
        if (name && SameName(*name, key)) continue;
        kept.push_back(lines[i]);
    }
    return Join(kept);
}
