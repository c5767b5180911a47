// configure_stage2: writes the loader's own blocklist into its start sector,
// so that the start sector can load the rest of the file at boot.
#include <cstdio>

#include "blocklist_text.h"
#include "configure_steps.h"
#include "file_access.h"
#include "layout.h"

int configure_stage2(const char* stage2_path, const char* blocklist) {
    using namespace layout;
    std::printf("stage2(%s)\n", blocklist);

    std::FILE* f = open_for_update(stage2_path);
    if (f == nullptr) return -1;

    unsigned char sector[SECTOR_SIZE];
    const std::int64_t size = file_size(f);
    if (size < 0 || !read_at(f, 0, sector, sizeof sector)) {
        std::fclose(f);
        return -1;
    }

    unsigned slot = SECTOR_SIZE;  // lower end of the last entry written
    std::uint16_t segment = LOADER_BODY_SEGMENT;
    std::int64_t listed = 0;
    bool first_run = true;
    bool too_large = false;

    for_each_blocklist_run(blocklist, [&](const BlocklistRun& run) {
        std::int64_t start = run.start;
        int count = run.count;
        listed += static_cast<std::int64_t>(count) * SECTOR_SIZE;
        if (first_run) {
            // The boot record loads the first sector itself.
            first_run = false;
            start += 1;
            count -= 1;
        }
        if (slot - BLOCKLIST_ENTRY_SIZE < BLOCKLIST_LOWEST_RUN_SLOT) {
            const unsigned next = slot - BLOCKLIST_ENTRY_SIZE;
            std::printf("IMAGE TOO LARGE! p=0x%x\n", static_cast<unsigned>(get_le(sector + next + 4, 2)));
            too_large = true;
            return false;
        }
        if (count != 0) {
            if (listed > size) count -= static_cast<int>((listed - size) / SECTOR_SIZE);
            if (count < 0) count = 0;  // a run wholly past the file's end loads nothing
            if (count != 0) {
                slot -= BLOCKLIST_ENTRY_SIZE;
                put_le(sector + slot, static_cast<std::uint32_t>(start), 4);
                put_le(sector + slot + 4, static_cast<std::uint32_t>(count), 2);
                put_le(sector + slot + 6, segment, 2);
            }
        }
        segment = static_cast<std::uint16_t>(segment + count * (SECTOR_SIZE / 16));
        return true;
    });

    // The zero entry that ends the list.
    put_le(sector + slot - BLOCKLIST_ENTRY_SIZE, 0, 4);
    put_le(sector + slot - BLOCKLIST_ENTRY_SIZE + 4, 0, 2);
    put_le(sector + slot - BLOCKLIST_ENTRY_SIZE + 6, 0, 2);

    const bool written = write_at(f, 0, sector, sizeof sector);
    std::fclose(f);
    // A cut list cannot load the loader at boot: that install must not pass.
    return written && !too_large ? 0 : -1;
}
