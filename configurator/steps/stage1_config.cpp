// configure_stage1: points the boot record at the loader's first sector.
#include <cstdio>

#include "blocklist_text.h"
#include "configure_steps.h"
#include "file_access.h"
#include "layout.h"

int configure_stage1(const char* stage1_path, int first_sector) {
    using namespace layout;
    std::printf("stage1(%d)\n", first_sector);

    std::FILE* f = open_for_update(stage1_path, "open failed");
    if (f == nullptr) return -1;

    unsigned char record[STAGE1_SIZE] = {};
    // A record that is short or not ours would leave the install unbootable:
    // it fails the run rather than being passed over unpatched.
    if (!read_at(f, 0, record, sizeof record) ||
        get_le(record + STAGE1_VERSION, 2) != STAGE1_VERSION_WORD ||
        get_le(record + STAGE1_SIGNATURE, 2) != BOOT_SIGNATURE_WORD) {
        std::printf("bad stage1 signature\n");
        std::fclose(f);
        return -1;
    }

    if (first_sector != 0) {
        put_le(record + STAGE1_STAGE2_SECTOR, static_cast<std::uint32_t>(first_sector), 4);
        put_le(record + STAGE1_STAGE2_ADDRESS, LOADER_LOAD_ADDRESS, 2);
        write_at(f, 0, record, sizeof record);
    }

    std::printf(" version=%d.%d\n", record[STAGE1_VERSION], record[STAGE1_VERSION + 1]);
    std::printf(" boot_drive=%x\n", record[STAGE1_BOOT_DRIVE]);
    std::printf(" force_lba=%d\n", record[STAGE1_FORCE_LBA]);
    std::printf(" stage2_address=0x%x\n", static_cast<unsigned>(get_le(record + STAGE1_STAGE2_ADDRESS, 2)));
    std::printf(" stage2_sector=%d\n", static_cast<int>(get_le(record + STAGE1_STAGE2_SECTOR, 4)));
    std::printf(" stage2_segment=0x%x\n", static_cast<unsigned>(get_le(record + STAGE1_STAGE2_SEGMENT, 2)));
    std::fclose(f);
    return 0;
}
