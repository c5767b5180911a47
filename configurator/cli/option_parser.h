// A small POSIX-style getopt, the same on every platform, so that the
// configurator's complaints about its command line read alike everywhere.
#pragma once

struct OptionParser {
    int argc;
    char* const* argv;
    const char* option_letters;        // e.g. "d:1:2:i:h"
    int index = 1;           // next word to look at
    const char* value = nullptr;  // value of the option just returned
    int letter = 0;          // the option letter just looked at
    const char* rest = nullptr;   // the rest of a cluster such as -hd

    OptionParser(int count, char* const* words, const char* options) : argc(count), argv(words), option_letters(options) {}

    // The next option letter; '?' (after a complaint on standard error) for a
    // letter it does not know or a missing value; -1 at the first word that
    // is not an option, at "--", or at the end.
    int next();
};
