#include "EditorText.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>

namespace {

// The middle of an edit (after the unchanged head and tail) is matched line
// by line up to this many line pairs; beyond it every middle line counts as
// changed, which can refuse a save but never loses a byte.
constexpr size_t MATCH_LIMIT = 4'000'000;

unsigned Resolved(unsigned codePage) { return codePage == CP_ACP ? GetACP() : codePage; }

// Encode: text, code page -> its bytes; false in *exact when a character
// has no place there (no best-fit stand-ins, no default characters).
std::string Encode(const std::wstring& text, unsigned codePage, bool* exact) {
    *exact = true;
    if (text.empty()) return "";
    const bool utf = codePage == CP_UTF8 || codePage == CP_UTF7;
    BOOL usedDefault = FALSE;
    DWORD flags = utf ? 0 : WC_NO_BEST_FIT_CHARS;
    int length = WideCharToMultiByte(codePage, flags, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                     utf ? nullptr : &usedDefault);
    if (length <= 0) {
        *exact = false;
        return "";
    }
    std::string bytes(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(codePage, flags, text.data(), static_cast<int>(text.size()), bytes.data(), length, nullptr,
                        utf ? nullptr : &usedDefault);
    if (usedDefault) *exact = false;
    // What comes back must be the text itself.
    int back = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), length, nullptr, 0);
    std::wstring again(static_cast<size_t>(std::max(back, 0)), L'\0');
    if (back > 0) MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), length, again.data(), back);
    if (back <= 0 || again != text) *exact = false;
    return bytes;
}

// ShowOne: bytes from p (n of them, n >= 1), code page -> the number of
// bytes of the one character at p that the code page shows and gives back
// exactly, appended to *shown. Failure value: 0 (nothing appended).
size_t ShowOne(const char* p, size_t n, unsigned codePage, std::wstring* shown) {
    auto byte = static_cast<unsigned char>(p[0]);
    if (byte == 0) return 0;  // the text control ends its text there
    if (byte < 0x80) {
        *shown += static_cast<wchar_t>(byte);
        return 1;
    }
    for (size_t length = 1; length <= 4 && length <= n; ++length) {
        wchar_t wide[4];
        int got = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, p, static_cast<int>(length), wide, 4);
        if (got <= 0) continue;
        std::wstring text(wide, static_cast<size_t>(got));
        if (text.find(L'\0') != std::wstring::npos || text.find(UNSHOWN_BYTE) != std::wstring::npos) continue;
        bool exact = false;
        std::string back = Encode(text, codePage, &exact);
        if (exact && back == std::string(p, length)) {
            *shown += text;
            return length;
        }
    }
    return 0;
}

FileLine ShownLine(std::string bytes, std::string end, unsigned codePage) {
    FileLine line;
    line.bytes = std::move(bytes);
    line.end = std::move(end);
    for (size_t at = 0; at < line.bytes.size();) {
        size_t used = ShowOne(line.bytes.data() + at, line.bytes.size() - at, codePage, &line.shown);
        if (used == 0) {
            line.shown += UNSHOWN_BYTE;
            line.exact = false;
            used = 1;
        }
        at += used;
    }
    return line;
}

std::vector<std::wstring> EditedLines(const std::wstring& edited) {
    std::vector<std::wstring> lines;
    size_t start = 0;
    for (;;) {
        size_t end = edited.find(L"\r\n", start);
        if (end == std::wstring::npos) break;
        lines.push_back(edited.substr(start, end - start));
        start = end + 2;
    }
    lines.push_back(edited.substr(start));
    return lines;
}

// MatchLines: loaded lines, edited lines -> for each edited line the index
// of the loaded line it is unchanged from, or -1: the longest common run of
// equal lines, in order.
std::vector<long> MatchLines(const std::vector<FileLine>& loaded, const std::vector<std::wstring>& edited) {
    std::vector<long> match(edited.size(), -1);
    size_t n = loaded.size(), m = edited.size(), head = 0, tail = 0;
    while (head < n && head < m && loaded[head].shown == edited[head]) {
        match[head] = static_cast<long>(head);
        ++head;
    }
    while (tail < n - head && tail < m - head && loaded[n - 1 - tail].shown == edited[m - 1 - tail]) {
        match[m - 1 - tail] = static_cast<long>(n - 1 - tail);
        ++tail;
    }
    size_t rows = n - head - tail, columns = m - head - tail;
    if (rows == 0 || columns == 0 || rows * columns > MATCH_LIMIT) return match;
    // common[i][j]: the longest common run of loaded[head+i..] and edited[head+j..].
    std::vector<uint32_t> common((rows + 1) * (columns + 1), 0);
    auto at = [&](size_t i, size_t j) -> uint32_t& { return common[i * (columns + 1) + j]; };
    for (size_t i = rows; i-- > 0;)
        for (size_t j = columns; j-- > 0;)
            at(i, j) = loaded[head + i].shown == edited[head + j] ? at(i + 1, j + 1) + 1
                                                                  : std::max(at(i + 1, j), at(i, j + 1));
    for (size_t i = 0, j = 0; i < rows && j < columns;) {
        if (loaded[head + i].shown == edited[head + j]) {
            match[head + j] = static_cast<long>(head + i);
            ++i;
            ++j;
        } else if (at(i + 1, j) >= at(i, j + 1)) {
            ++i;
        } else {
            ++j;
        }
    }
    return match;
}

}  // namespace

std::wstring EditorText::Text() const {
    std::wstring text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += L"\r\n";
        text += lines[i].shown;
    }
    return text;
}

std::vector<size_t> EditorText::InexactLines() const {
    std::vector<size_t> numbers;
    for (size_t i = 0; i < lines.size(); ++i)
        if (!lines[i].exact) numbers.push_back(i + 1);
    return numbers;
}

EditorText SplitForEditing(const std::string& bytes, unsigned codePage) {
    codePage = Resolved(codePage);
    EditorText text;
    size_t start = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r' && bytes[i] != '\n') continue;
        size_t endLength = bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n' ? 2 : 1;
        text.lines.push_back(ShownLine(bytes.substr(start, i - start), bytes.substr(i, endLength), codePage));
        i += endLength - 1;
        start = i + 1;
    }
    text.lines.push_back(ShownLine(bytes.substr(start), "", codePage));
    return text;
}

EditorSave BytesForSaving(const EditorText& loaded, const std::wstring& edited, unsigned codePage) {
    codePage = Resolved(codePage);
    EditorSave save;
    std::vector<std::wstring> lines = EditedLines(edited);
    std::vector<long> match = MatchLines(loaded.lines, lines);

    std::string fileEnd = "\r\n";
    for (const FileLine& line : loaded.lines)
        if (!line.end.empty()) {
            fileEnd = line.end;
            break;
        }

    std::vector<bool> kept(loaded.lines.size(), false);
    for (long from : match)
        if (from >= 0) kept[static_cast<size_t>(from)] = true;

    std::wstring outside;
    long lastMatched = -1;  // the loaded line the latest unchanged line came from
    size_t changedInRun = 0;
    for (size_t j = 0; j < lines.size(); ++j) {
        const bool last = j + 1 == lines.size();
        if (match[j] >= 0) {
            const FileLine& kept = loaded.lines[static_cast<size_t>(match[j])];
            save.bytes += kept.bytes;
            if (!last) save.bytes += kept.end.empty() ? fileEnd : kept.end;
            lastMatched = match[j];
            changedInRun = 0;
            continue;
        }
        if (lines[j].find(UNSHOWN_BYTE) != std::wstring::npos) {
            save.refusal = SaveRefusal::ChangesUnshownBytes;
            save.line = j + 1;
            save.bytes.clear();
            return save;
        }
        bool exact = false;
        std::string bytes = Encode(lines[j], codePage, &exact);
        if (!exact) {
            for (wchar_t c : CharactersOutsideCodePage(lines[j], codePage))
                if (outside.find(c) == std::wstring::npos) outside += c;
            if (outside.empty()) outside = lines[j];
        }
        save.bytes += bytes;
        if (!last) {
            // The line end of the loaded line this one takes the place of:
            // the n-th changed line after an unchanged one replaces the n-th
            // loaded line after that one's origin, when it was not kept.
            size_t replaced = static_cast<size_t>(lastMatched + 1) + changedInRun;
            bool replacedKept = replaced >= loaded.lines.size() || kept[replaced];
            const std::string& end = replacedKept ? fileEnd : loaded.lines[replaced].end;
            save.bytes += end.empty() ? fileEnd : end;
        }
        ++changedInRun;
    }
    if (!outside.empty()) {
        save.refusal = SaveRefusal::NotInCodePage;
        save.characters = outside;
        save.bytes.clear();
    }
    return save;
}

std::wstring CharactersOutsideCodePage(const std::wstring& text, unsigned codePage) {
    codePage = Resolved(codePage);
    std::wstring lost;
    for (size_t i = 0; i < text.size(); ++i) {
        // A character outside the basic plane is a pair of two halves.
        size_t length = IS_HIGH_SURROGATE(text[i]) && i + 1 < text.size() && IS_LOW_SURROGATE(text[i + 1]) ? 2 : 1;
        std::wstring one = text.substr(i, length);
        bool exact = false;
        Encode(one, codePage, &exact);
        if (!exact && lost.find(one) == std::wstring::npos) lost += one;
        i += length - 1;
    }
    return lost;
}
