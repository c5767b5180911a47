// Checks that the assembled boot record and loader carry every fixed place
// that the configurator relies on, with the values they are shipped with.
// Run after every build of the boot files; a mismatch fails the build.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "layout.h"

namespace {

using Bytes = std::vector<unsigned char>;
// Counts mismatches instead of stopping at the first, so one run reports them all; main turns the
// total into the exit code.
int failures = 0;

// A file that can't be opened comes back empty rather than raising an error; the callers' size
// test then reports it as 0 bytes.
Bytes read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Reads a little-endian number from its highest byte down: bytes 34 12 with width 2 give 0x12,
// then 0x1200 | 0x34 = 0x1234. Width may be at most 4, or the first bytes shifted in would be
// lost.
unsigned value_at(const Bytes& b, std::size_t at, int width) {
    unsigned v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | b.at(at + i);
    return v;
}

void expect_value(const char* file, const Bytes& b, const char* what, std::size_t at, int width,
                  unsigned want) {
    // The length test must come first: value_at throws past the end, whereas here a field that
    // doesn't fit counts as an ordinary mismatch.
    if (at + width > b.size() || value_at(b, at, width) != want) {
        std::fprintf(stderr, "%s: %s at 0x%zx is not 0x%x\n", file, what, at, want);
        ++failures;
    }
}

// Compares the characters without the terminating NUL, so whatever follows the text in the file is
// not checked.
void expect_text(const char* file, const Bytes& b, const char* what, std::size_t at, const char* text) {
    std::size_t n = std::strlen(text);
    if (at + n > b.size() || std::memcmp(&b[at], text, n) != 0) {
        std::fprintf(stderr, "%s: %s \"%s\" is not at 0x%zx\n", file, what, text, at);
        ++failures;
    }
}

void check_stage1(const char* path) {
    using namespace layout;
    Bytes b = read_file(path);
    // With another size the fixed offsets mean little, so one line stands for the whole file; main
    // still goes on to the loader.
    if (b.size() != STAGE1_SIZE) {
        std::fprintf(stderr, "%s: %zu bytes, not %u\n", path, b.size(), STAGE1_SIZE);
        ++failures;
        return;
    }
    expect_value(path, b, "version", STAGE1_VERSION, 2, STAGE1_VERSION_WORD);
    expect_value(path, b, "boot_drive", STAGE1_BOOT_DRIVE, 1, SHIPPED_BOOT_DRIVE);
    expect_value(path, b, "force_lba", STAGE1_FORCE_LBA, 1, SHIPPED_FORCE_LBA);
    expect_value(path, b, "stage2_address", STAGE1_STAGE2_ADDRESS, 2, LOADER_LOAD_ADDRESS);
    expect_value(path, b, "stage2_sector", STAGE1_STAGE2_SECTOR, 4, SHIPPED_STAGE2_SECTOR);
    expect_value(path, b, "stage2_segment", STAGE1_STAGE2_SEGMENT, 2, LOADER_LOAD_SEGMENT);
    // The order counts: entry i must stand at STAGE1_PROBE_LIST + i, the closing 0 included.
    const unsigned probes[] = {36, 18, 15, 9, 0};
    for (unsigned i = 0; i < 5; ++i) expect_value(path, b, "floppy probe value", STAGE1_PROBE_LIST + i, 1, probes[i]);
    expect_value(path, b, "boot signature", STAGE1_SIGNATURE, 2, BOOT_SIGNATURE_WORD);
}

void check_loader(const char* path) {
    using namespace layout;
    Bytes b = read_file(path);
    if (b.size() != LOADER_SIZE) {
        std::fprintf(stderr, "%s: %zu bytes, not %u\n", path, b.size(), LOADER_SIZE);
        ++failures;
        return;
    }
    // Goes byte by byte up to, but not including, the first slot in use; each non-zero byte is
    // reported with its own offset.
    for (std::size_t at = BLOCKLIST_LOWEST_SLOT; at < BLOCKLIST_FIRST_SLOT; ++at)
        expect_value(path, b, "empty blocklist room", at, 1, 0);
    // One run takes 8 bytes: a 4-byte start at +0, a 2-byte count at +4 and a 2-byte segment at
    // +6.
    expect_value(path, b, "placeholder run start", BLOCKLIST_FIRST_SLOT, 4, SHIPPED_BLOCKLIST_START);
    expect_value(path, b, "placeholder run count", BLOCKLIST_FIRST_SLOT + 4, 2, SHIPPED_BLOCKLIST_COUNT);
    expect_value(path, b, "placeholder run segment", BLOCKLIST_FIRST_SLOT + 6, 2, LOADER_BODY_SEGMENT);
    expect_text(path, b, "start sector mark", LOADER_START_MARK_AT, LOADER_START_MARK);
    expect_text(path, b, "image header", IMAGE_HEADER, IMAGE_HEADER_SIGNATURE);
    expect_value(path, b, "image header version", IMAGE_HEADER_VERSION, 1, 1);
    expect_value(path, b, "entry jump opcode", LOADER_ENTRY_JUMP, 1, 0xe9);
    // A near jump counts from the end of its 3 bytes: from 0x10 to 0x200 it stores 0x200 - 0x13 =
    // 0x1ed. The body must lie after the jump, since a negative distance would never equal a
    // 2-byte read.
    expect_value(path, b, "entry jump target", LOADER_ENTRY_JUMP + 1, 2, LOADER_BODY_CODE - (LOADER_ENTRY_JUMP + 3));
    for (unsigned i = 0; i < IMAGE_TABLE_SLOTS; ++i) expect_value(path, b, "image table (empty as shipped)", IMAGE_TABLE + 4 * i, 4, 0);
    for (unsigned i = 0; i < IMAGE_CHECK_SIZE; ++i) expect_value(path, b, "image check (off as shipped)", IMAGE_CHECK + i, 1, 0);
    expect_text(path, b, "resident part", RESIDENT_PART, RESIDENT_SIGNATURE);
    expect_text(path, b, "end mark", LOADER_END_MARK_AT, LOADER_END_MARK);
    // Reads the place just compared as text again as a number, so the two constants for the mark
    // can't drift apart.
    expect_value(path, b, "end mark as a number", LOADER_END_MARK_AT, 4, LOADER_END_MARK_VALUE);
    expect_value(path, b, "resident part version", RESIDENT_VERSION, 1, 1);
    const unsigned geometry_1440k[] = {0x00, 0x40, 0x0b, 0x12, 0x50, 0x00, 0x02};
    // GEOMETRY_BLOCK_SIZE sets the bound, not the array, so it must not exceed the seven values
    // listed.
    for (unsigned i = 0; i < GEOMETRY_BLOCK_SIZE; ++i)
        expect_value(path, b, "1.44 MB drive geometry", GEOMETRY_BLOCK + i, 1, geometry_1440k[i]);
    expect_text(path, b, "saved MBR", BACKUP_MBR_SIGNATURE_AT, BACKUP_MBR_SIGNATURE);
    expect_value(path, b, "automatic-removal flag", AUTO_REMOVAL_FLAG, 1, 0);
    expect_value(path, b, "image base", IMAGE_BASE_AT, 4, IMAGE_BASE);
}

}  // namespace

// Returns 2 for a wrong command line, 1 for any mismatch and 0 when both files match.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: verify_boot_files stage1.bin loader.dsk\n");
        return 2;
    }
    check_stage1(argv[1]);
    check_loader(argv[2]);
    return failures == 0 ? 0 : 1;
}
