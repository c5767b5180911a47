// configure_stage1: points the boot record at the loader's first sector.
#include "cause_lines.h"
#include "configure_steps.h"
#include "le_fields.h"
#include "layout.h"

// A record that is short or not ours would leave the install unbootable: it
// fails the run rather than being passed over unpatched.
bool check_stage1(const FileBytes& record, Report& report) {
    using namespace layout;
    if (record.size() < STAGE1_SIZE || get_le(record.data() + STAGE1_VERSION, 2) != STAGE1_VERSION_WORD ||
        get_le(record.data() + STAGE1_SIGNATURE, 2) != BOOT_SIGNATURE_WORD) {
        report.out("%s\n", cause::BAD_STAGE1_SIGNATURE);
        return false;
    }
    return true;
}

bool configure_stage1(FileBytes& record, std::uint32_t first_sector, Report& report) {
    using namespace layout;
    report.out("stage1(%u)\n", static_cast<unsigned>(first_sector));

    if (!check_stage1(record, report)) return false;

    if (first_sector != 0) {
        put_le(record.data() + STAGE1_STAGE2_SECTOR, first_sector, 4);
        put_le(record.data() + STAGE1_STAGE2_ADDRESS, LOADER_LOAD_ADDRESS, 2);
    }

    const unsigned char* r = record.data();
    report.out(" version=%d.%d\n", r[STAGE1_VERSION], r[STAGE1_VERSION + 1]);
    report.out(" boot_drive=%x\n", r[STAGE1_BOOT_DRIVE]);
    report.out(" force_lba=%d\n", r[STAGE1_FORCE_LBA]);
    report.out(" stage2_address=0x%x\n", static_cast<unsigned>(get_le(r + STAGE1_STAGE2_ADDRESS, 2)));
    report.out(" stage2_sector=%u\n", static_cast<unsigned>(get_le(r + STAGE1_STAGE2_SECTOR, 4)));
    report.out(" stage2_segment=0x%x\n", static_cast<unsigned>(get_le(r + STAGE1_STAGE2_SEGMENT, 2)));
    return true;
}
