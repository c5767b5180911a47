// The boot file editor's text and the file's bytes: the file is split into
// lines as its bytes hold them (line ends included), shown in a code page,
// and saved so that every line the user did not change is written back
// byte for byte, whatever it holds. Bytes the code page cannot show are
// shown as U+FFFD; a line holding them can be kept or deleted, but a save
// that would change it is refused, since its bytes could not be written back.
#pragma once

#include <string>
#include <vector>

// The mark shown in place of each byte the code page cannot show.
inline constexpr wchar_t UNSHOWN_BYTE = L'\uFFFD';

struct FileLine {
    std::string bytes;   // the line without its end
    std::string end;     // "\r\n", "\r", "\n"; "" for the file's last line
    std::wstring shown;  // its text in the code page, UNSHOWN_BYTE for each byte it cannot show
    bool exact = true;   // shown gives back bytes exactly
};

struct EditorText {
    std::vector<FileLine> lines;  // at least one (an empty file is one empty line)
    // Text: the lines as the text control holds them, joined with CR LF.
    std::wstring Text() const;
    // InexactLines: -> the 1-based numbers of the lines holding bytes the
    // code page cannot show.
    std::vector<size_t> InexactLines() const;
};

// SplitForEditing: the file's bytes, code page (CP_ACP: the system's) -> its
// lines with their ends and shown texts. Never fails.
EditorText SplitForEditing(const std::string& bytes, unsigned codePage);

enum class SaveRefusal {
    None,
    ChangesUnshownBytes,  // a changed line holds UNSHOWN_BYTE: its bytes would be lost
    NotInCodePage,        // a changed line holds characters the code page cannot hold
};

struct EditorSave {
    SaveRefusal refusal = SaveRefusal::None;
    std::string bytes;        // the file to write, when refusal is None
    size_t line = 0;          // 1-based line of the edited text (ChangesUnshownBytes)
    std::wstring characters;  // each character the code page cannot hold, once (NotInCodePage)
};

// BytesForSaving: the text as loaded, the text as edited (lines joined with
// CR LF), code page -> the file's new bytes: each unchanged line with its
// own bytes and line end, each changed or new line in the code page with
// the line end of the line it replaces (else the file's first line end,
// else CR LF); no end after the last line. Failure value: a refusal with
// the line or characters at fault, and no bytes.
EditorSave BytesForSaving(const EditorText& loaded, const std::wstring& edited, unsigned codePage);

// CharactersOutsideCodePage: text, code page -> each character the code page
// cannot hold exactly, once, in order ("" when it holds them all).
std::wstring CharactersOutsideCodePage(const std::wstring& text, unsigned codePage);
