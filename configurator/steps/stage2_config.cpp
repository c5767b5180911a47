// configure_stage2: writes the loader's own blocklist into its start sector,
// so that the start sector can load the rest of the file at boot.
#include "blocklist_text.h"
#include "configure_steps.h"
#include "le_fields.h"
#include "layout.h"

bool configure_stage2(FileBytes& loader, const std::vector<SectorRun>& runs, Report& report) {
    using namespace layout;
    report.out("stage2(%s)\n", blocklist_text_of(runs).c_str());
    if (loader.size() < SECTOR_SIZE) {
        report.out("the loader is %llu bytes, shorter than its start sector\n", static_cast<unsigned long long>(loader.size()));
        return false;
    }

    // Work on a copy of the start sector: a list that does not fit leaves
    // the loader as it was.
    unsigned char sector[SECTOR_SIZE];
    std::copy(loader.begin(), loader.begin() + SECTOR_SIZE, sector);
    const std::uint64_t size = loader.size();

    unsigned slot = SECTOR_SIZE;  // lower end of the last entry written
    std::uint32_t segment = LOADER_BODY_SEGMENT;
    std::uint64_t listed = 0;
    bool first_run = true;

    for (const SectorRun& run : runs) {
        std::uint64_t start = run.start;
        std::uint64_t count = run.count;
        listed += count * SECTOR_SIZE;
        if (first_run) {
            // The boot record loads the first sector itself.
            first_run = false;
            start += 1;
            count -= count != 0 ? 1 : 0;
        }
        if (slot - BLOCKLIST_ENTRY_SIZE < BLOCKLIST_LOWEST_RUN_SLOT) {
            const unsigned next = slot - BLOCKLIST_ENTRY_SIZE;
            report.out("IMAGE TOO LARGE! p=0x%x\n", static_cast<unsigned>(get_le(sector + next + 4, 2)));
            return false;
        }
        // Sectors listed past the file's end (a whole last cluster) load
        // nothing the loader needs; the sector with its last byte stays.
        if (listed > size) {
            const std::uint64_t past = (listed - size) / SECTOR_SIZE;
            count = past < count ? count - past : 0;
        }
        if (count == 0) continue;
        // The start sector walks counts as signed 16-bit numbers and each
        // run's segment must stay inside real-mode memory.
        if (count > 0x7fff || start > 0xffffffffu || segment + count * (SECTOR_SIZE / 16) > 0xffff) {
            report.out("the loader's run of %u sectors does not fit in real-mode memory\n",
                       static_cast<unsigned>(run.count));
            return false;
        }
        slot -= BLOCKLIST_ENTRY_SIZE;
        put_le(sector + slot, static_cast<std::uint32_t>(start), 4);
        put_le(sector + slot + 4, static_cast<std::uint32_t>(count), 2);
        put_le(sector + slot + 6, segment, 2);
        segment += static_cast<std::uint32_t>(count) * (SECTOR_SIZE / 16);
    }

    // The zero entry that ends the list.
    put_le(sector + slot - BLOCKLIST_ENTRY_SIZE, 0, 4);
    put_le(sector + slot - BLOCKLIST_ENTRY_SIZE + 4, 0, 2);
    put_le(sector + slot - BLOCKLIST_ENTRY_SIZE + 6, 0, 2);
    std::copy(sector, sector + SECTOR_SIZE, loader.begin());
    return true;
}
