// The profile (INI) rules of the NT boot menu file, applied to its bytes in
// memory: sections in square brackets, key=value lines, names compared
// without regard to case or surrounding blanks. A key written again
// replaces its line (keeping the key's spelling); a new key goes after the last line of its section; a
// missing section is added at the end. Every other line stays as it was.
#pragma once

#include <optional>
#include <string>
#include <vector>

// ProfileValue: file text, section, key -> the key's value with blanks and
// one pair of enclosing quotes removed. Failure value: nullopt (no such
// section or key).
std::optional<std::string> ProfileValue(const std::string& text, const std::string& section, const std::string& key);

// ProfileInteger: value text -> its number: optional sign, then hexadecimal
// after "0x" or decimal, read up to the first other character. Failure
// value: 0 (no digits).
long ProfileInteger(const std::string& value);

// WithProfileKey: file text, section, key, value -> the text with
// "key=value" in that section (line ends CR LF as the file's own).
std::string WithProfileKey(const std::string& text, const std::string& section, const std::string& key,
                           const std::string& value);

struct ProfileEntry {
    std::string key;    // as written, without surrounding blanks
    std::string value;  // blanks and one pair of enclosing quotes removed
};

// ProfileEntries: file text, section -> its key=value lines in order
// (empty when the section is missing).
std::vector<ProfileEntry> ProfileEntries(const std::string& text, const std::string& section);

// WithoutProfileKey: file text, section, key -> the text without that
// key's lines in that section; every other byte as it was.
std::string WithoutProfileKey(const std::string& text, const std::string& section, const std::string& key);
