// The check of an installed boot record, loader and image. What the install
// would patch today is worked out in memory from the files' current sector
// lists, with the install's own steps, and compared with what the files
// hold: the same steps give the same bytes exactly when nothing moved. The
// files are only read (read_whole_file, the device layer's read-only
// volume), so a check can run at any time without changing anything.
#include "check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "cause_lines.h"
#include "configure_steps.h"
#include "device.h"
#include "file_access.h"
#include "file_sectors.h"
#include "held_image.h"
#include "layout.h"
#include "name_match.h"
#include "path_normalise.h"
#include "read_back.h"

namespace {

constexpr std::uint64_t SECTOR = layout::SECTOR_SIZE;
constexpr std::uint64_t LAST_SECTOR = 0xffffffffu;

struct Checked {
    CheckedFile file;
    std::string path;             // absolute, '/'-separated
    FileBytes bytes;              // as the file system gives them now (never the image's: it is read in pieces)
    std::uint64_t size = 0;       // the file's bytes
    std::vector<SectorRun> runs;  // exactly the sectors that hold them
};

struct CheckSession {
    const InstallRequest& request;
    Report& report;
    std::string device;
    Checked stage1, stage2, image;
    CheckSession(const InstallRequest& r, Report& out) : request(r), report(out) {
        stage1.file.role = "boot record";
        stage2.file.role = "loader";
        image.file.role = "floppy image";
    }
};

// Sets a file's state and its line ("<role> <path>: <what>"). Always
// returns whether the state is intact, so that a step can end with it.
bool judge(Checked& c, FileState state, const std::string& what) {
    c.file.state = state;
    c.file.line = c.file.role + " " + c.file.shown + ": " + what;
    return state == FileState::intact;
}

// The last line a step reported, without its line break: why it refused.
std::string last_line(const Report& scratch) {
    if (scratch.lines().empty()) return "refused";
    std::string text = scratch.lines().back().text;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// Paths made absolute as the install makes them; false (after the install's
// "invalid path" lines) when one can't be.
bool prepare_path(CheckSession& s, Checked& c, const std::string& given) {
    if (!make_absolute(given.c_str(), c.path)) {
        s.report.out("%s\n-1: %s\n-2: %s\n-i: %s\n", cause::INVALID_PATH, s.request.stage1.c_str(),
                     s.request.stage2.c_str(),
                     s.request.image_given ? s.request.image.c_str() : "(null)");
        return false;
    }
    to_slashes(c.path);
    c.file.shown = c.path;
    fold_case(c.file.shown);
    return true;
}

// The device for paths that name no volume, as the install works it out,
// then the install's echo lines.
void echo_settings(CheckSession& s) {
    s.device = s.request.device_text;
    int disk = 0, partition = 0;
    if (!s.request.device_given && logical_to_physical(s.stage2.path.c_str(), &disk, &partition, s.report)) {
        char text[32];
        std::snprintf(text, sizeof text, "(hd%d,%d)", disk, partition);
        s.device = text;
    }
    s.report.out("Your Command Parameters Are :\n-d: %s\n-1: %s\n-2: %s\n-i: %s\n", s.device.c_str(),
                 s.stage1.file.shown.c_str(), s.stage2.file.shown.c_str(),
                 s.request.image_given ? s.image.file.shown.c_str() : "(null)");
}

// A file's bytes; false with its state set when it is missing or unreadable.
bool read_file(Checked& c) {
    const FileFacts facts = facts_of(c.path);
    if (facts.kind == FileKind::missing) return judge(c, FileState::missing, "missing");
    if (facts.kind != FileKind::file) return judge(c, FileState::unusable, "not a plain file");
    int error = 0;
    if (!read_whole_file(c.path, c.bytes, error))
        return judge(c, FileState::unusable, std::string("can't be read: ") + std::strerror(error));
    c.size = c.bytes.size();
    return true;
}

// The sectors that hold the file's bytes, as the install takes them; false
// with the state set when they can't be had.
bool list_runs(CheckSession& s, Checked& c) {
    const FileSectors listed = list_file_sectors(s.device.c_str(), c.path.c_str(), s.report);
    if (listed.status != ListStatus::listed)
        return judge(c, FileState::unusable, "its sectors can't be listed: " + s.report.reason());
    const std::uint64_t needed = (c.size + SECTOR - 1) / SECTOR;
    std::uint64_t taken = 0;
    for (const SectorRun& run : listed.runs) {
        const std::uint64_t count = std::min<std::uint64_t>(run.count, needed - taken);
        if (count == 0) break;
        if (run.start == 0 || run.start + count - 1 > LAST_SECTOR)
            return judge(c, FileState::unusable, "it lies on sectors out of the boot code's reach");
        c.runs.push_back(SectorRun{run.start, static_cast<std::uint32_t>(count)});
        taken += count;
    }
    if (listed.size != c.size || taken != needed)
        return judge(c, FileState::unusable, "its file system does not list the sectors of all its bytes");
    return true;
}

// The listed sectors as the raw volume holds them are the file's bytes:
// those read whole, or those `source` reads.
bool on_disk(CheckSession& s, Checked& c, const ByteSource& source = {}) {
    const ReadBack back = source ? read_back(s.device.c_str(), c.path, c.runs, c.size, source, s.report)
                                 : read_back(s.device.c_str(), c.path, c.runs, c.bytes, s.report);
    if (back.same) return true;
    if (!back.reason.empty()) return judge(c, FileState::unusable, "its sectors can't be read: " + back.reason);
    return judge(c, FileState::changed,
                 "the disk does not hold what the file system shows at sector " + std::to_string(back.first_differing));
}

// Boot record: one of ours, pointing at the loader's first sector.
void check_stage1_file(CheckSession& s) {
    Checked& c = s.stage1;
    if (!read_file(c)) return;
    Report scratch;
    if (c.bytes.size() != layout::STAGE1_SIZE || !check_stage1(c.bytes, scratch)) {
        judge(c, FileState::unusable, "not a boot record of this program");
        return;
    }
    if (s.stage2.file.state != FileState::intact && s.stage2.file.state != FileState::moved) {
        judge(c, FileState::unusable, "its loader can't be checked");
        return;
    }
    FileBytes expected = c.bytes;
    if (!configure_stage1(expected, s.stage2.runs.front().start, scratch)) {
        judge(c, FileState::unusable, last_line(scratch));
        return;
    }
    if (expected == c.bytes) {
        judge(c, FileState::intact, "intact");
        return;
    }
    judge(c, FileState::moved,
          "does not point at the loader's first sector " + std::to_string(s.stage2.runs.front().start) +
              " (the loader moved since the install)");
}

// Loader: its own list names the sectors it lies on now, and the disk
// holds its bytes there.
void check_loader_file(CheckSession& s) {
    Checked& c = s.stage2;
    if (!read_file(c)) return;
    Report scratch;
    if (!check_loader(c.bytes, c.file.shown, scratch)) {
        judge(c, FileState::unusable, last_line(scratch));
        return;
    }
    if (!list_runs(s, c) || !on_disk(s, c)) return;
    FileBytes expected = c.bytes;
    const bool fits = configure_stage2(expected, c.runs, scratch);
    if (fits && expected == c.bytes) {
        judge(c, FileState::intact, "intact");
        return;
    }
    judge(c, FileState::moved, fits ? "moved since the install" : "moved since the install (" + last_line(scratch) + ")");
}

// The image opened for reading only, its kind worked out from what one
// read through it gives; false with the state set when that can't be had.
bool read_image(Checked& c, std::unique_ptr<HeldImage>& held, ImageDigest& digest, ImageShape& shape) {
    const FileFacts facts = facts_of(c.path);
    if (facts.kind == FileKind::missing) return judge(c, FileState::missing, "missing");
    if (facts.kind != FileKind::file) return judge(c, FileState::unusable, "not a plain file");
    held = std::make_unique<HeldImage>(c.path, facts);
    if (held->hold() != ImageHold::held || !held->digest(digest))
        return judge(c, FileState::unusable, "can't be read: " + held->reason());
    c.size = digest.bytes;
    Report scratch;
    if (!shape_of_image(c.size, c.size == 0 ? nullptr : digest.first_sector.data(), shape, scratch))
        return judge(c, FileState::unusable, last_line(scratch));
    if (shape.kind == ImageKind::hard_disk) c.file.role = "hard-disk image";
    return true;
}

// Image: the loader's table (a floppy) or run list (a hard disk) names the
// sectors it lies on now, the geometry, the size and the image check are
// those of its bytes, and the disk holds them there.
void check_image_file(CheckSession& s) {
    Checked& c = s.image;
    std::unique_ptr<HeldImage> held;
    ImageDigest digest;
    ImageShape shape;
    if (!read_image(c, held, digest, shape) || !list_runs(s, c)) return;
    const Checked& loader = s.stage2;
    Report scratch;
    if (loader.bytes.empty() || !check_loader(loader.bytes, loader.file.shown, scratch)) {
        judge(c, FileState::unusable, "the loader that holds its table can't be checked");
        return;
    }
    const bool hard_disk = shape.kind == ImageKind::hard_disk;
    FileBytes table = loader.bytes;
    const auto list = hard_disk ? configure_run_list : configure_disk_image;
    if (!list(table, c.runs, scratch) || table != loader.bytes) {
        judge(c, FileState::moved, "moved since the install");
        return;
    }
    // A floppy's size is taken from its geometry block at boot, not from
    // IMAGE_SECTORS_AT: an install of an older configurator left that as
    // it was shipped.
    FileBytes checked = loader.bytes;
    if (!patch_disk_geometry(shape, checked, scratch) ||
        (hard_disk && !store_image_sectors(checked, shape.sectors, scratch)) ||
        !store_image_check(checked, digest.crc, scratch) || checked != loader.bytes) {
        judge(c, FileState::changed, "changed since the install (its bytes are not those the loader checks at boot)");
        return;
    }
    const ByteSource source = [&](std::uint64_t at, unsigned char* into, std::size_t length, std::string& why) {
        if (held->read_exactly(at, into, length)) return true;
        why = held->reason();
        return false;
    };
    if (on_disk(s, c, source)) judge(c, FileState::intact, "intact");
}

CheckResult finish(CheckSession& s) {
    CheckResult result;
    result.intact = true;
    for (Checked* c : {&s.stage1, &s.stage2, &s.image}) {
        if (c == &s.image && !s.request.image_given) continue;
        s.report.out("%s\n", c->file.line.c_str());
        result.intact = result.intact && c->file.state == FileState::intact;
        result.files.push_back(c->file);
    }
    if (!s.request.image_given) s.report.out("%s\n", cause::NO_IMAGE_CHECKED);
    s.report.out("%s\n", result.intact ? cause::CHECK_INTACT : cause::CHECK_NOT_INTACT);
    return result;
}

}  // namespace

CheckResult run_check(const InstallRequest& request, Report& report) {
    use_device_settings(request.device_settings);
    use_oem_code_page(request.oem_code_page);
    CheckSession s(request, report);
    if (!prepare_path(s, s.stage1, request.stage1) || !prepare_path(s, s.stage2, request.stage2) ||
        (request.image_given && !prepare_path(s, s.image, request.image)))
        return {};
    echo_settings(s);
    try {
        check_loader_file(s);
        check_stage1_file(s);
        if (request.image_given) check_image_file(s);
    } catch (const std::bad_alloc&) {
        report.out("%s\n", cause::CHECK_OUT_OF_MEMORY);
        return {};
    }
    return finish(s);
}
