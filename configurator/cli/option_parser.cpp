/*
 * Hands out one option letter per call, keeping its place between calls in the word index and the
 * rest of a cluster.
 */
#include "option_parser.h"

#include <cstdio>
#include <cstring>

int OptionParser::next() {
    value = nullptr;
    if (rest == nullptr || *rest == '\0') {
        if (index >= argc) return -1;
        const char* word = argv[index];
        if (word[0] != '-' || word[1] == '\0') return -1;  // parsing stops at the first non-option
        if (std::strcmp(word, "--") == 0) {
            ++index;
            return -1;
        }
        rest = word + 1;
        ++index;
    }
    letter = static_cast<unsigned char>(*rest++);
    // A colon only marks letters that take a value, so it must not be found as an option itself.
    const char* known = letter == ':' ? nullptr : std::strchr(option_letters, letter);
    if (known == nullptr) {
        std::fprintf(stderr, "unknown option -- %c\n", letter);
        return '?';
    }
    if (known[1] != ':') return letter;
    if (*rest != '\0') {  // value glued to the letter: -1c:/boot/x.bin
        value = rest;
        // Ends the cluster, so the next call starts at a new word.
        rest = nullptr;
        return letter;
    }
    rest = nullptr;
    if (index >= argc) {
        std::fprintf(stderr, "option requires an argument -- %c\n", letter);
        return '?';
    }
    // Taken as it stands, even when it begins with a dash.
    value = argv[index++];
    return letter;
}
