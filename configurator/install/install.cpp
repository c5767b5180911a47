// The install flow. Everything that can fail without touching a file comes
// first: the paths, the three files and what they hold, both sector lists
// and the patched bytes, all worked out in memory. The boot record and the
// loader are held from before their bytes are first read to the end of the
// run, so that no second install writes them meanwhile. Only then are they
// written; the sectors they and the image lie on are read back from the raw
// volume, and any failure from the first write on puts the files' original
// bytes back and proves that too, or says which file is damaged. A run
// locks each volume it writes on before it reads the boot files, holds the
// image from before its sectors are listed, and checks at every open that
// a name still leads to the file it held; a stop asked for (a signal, a
// console closing) is met at the next safe point.
#include "install.h"

#include <algorithm>
#include <utility>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "cause_lines.h"
#include "configure_steps.h"
#include "device.h"
#include "file_access.h"
#include "file_sectors.h"
#include "floppy_formats.h"
#include "held_file.h"
#include "held_image.h"
#include "layout.h"
#include "name_match.h"
#include "path_normalise.h"
#include "read_back.h"
#include "file_lock.h"

namespace {

constexpr std::uint64_t SECTOR = layout::SECTOR_SIZE;
constexpr std::uint64_t LAST_SECTOR = 0xffffffffu;  // the boot code's sector numbers are 32 bits

// One of the three files of an install.
struct BootFile {
    const char* role;          // "boot record", "loader", "floppy image" (or "hard-disk image" once its kind is known)
    const char* failure_line;  // the line that ends a run failing on this file
    std::string given;         // as on the command line
    std::string path;          // absolute, '/'-separated, as the files are reached
    std::string shown;         // as the echo lines print it
    FileFacts facts;
    FileBytes original;            // the bytes before the install
    FileBytes patched;             // the bytes to be written
    std::vector<SectorRun> runs;   // exactly the sectors that hold the file
    std::unique_ptr<HeldFile> held;  // the boot record and the loader, for the whole run
    bool write_started = false;      // this run began to write its patched bytes
};

// What one run works with.
struct Session {
    const InstallRequest& request;
    Report& report;
    InstallResult result;
    std::string device;
    BootFile stage1{"boot record", cause::STAGE1_FAILED, {}, {}, {}, {}, {}, {}, {}, {}, false};
    BootFile stage2{"loader", cause::STAGE2_FAILED, {}, {}, {}, {}, {}, {}, {}, {}, false};
    BootFile image{"floppy image", cause::IMAGE_FAILED, {}, {}, {}, {}, {}, {}, {}, {}, false};
    std::vector<std::unique_ptr<FileLock>> file_locks;  // of the boot record and the loader, by identity
    std::unique_ptr<HeldImage> held_image;
    ImageShape shape;    // the image's kind and geometry
    ImageDigest digest;  // its size, CRC-32 and first sector, read through the held handle

    Session(const InstallRequest& r, Report& out) : request(r), report(out) {}
    bool with_image() const { return request.image_given; }
    // What asked the run to stop, or null.
    const char* stop() const { return request.stop_requested ? request.stop_requested() : nullptr; }
    std::vector<BootFile*> files() {
        if (with_image()) return {&stage1, &stage2, &image};
        return {&stage1, &stage2};
    }
};

const char* shown(const std::string& text, bool given) { return given ? text.c_str() : "(null)"; }

// Ends the run before anything was written: the cause (when there is one
// to add), then the failure line. Always false.
bool refuse(Session& s, const std::string& cause, const char* failure_line) {
    if (!cause.empty()) s.report.out("%s\n", cause.c_str());
    // Without a cause of its own, the step's last line said why.
    std::string reason = cause;
    if (reason.empty() && !s.report.lines().empty()) reason = s.report.lines().back().text;
    while (!reason.empty() && reason.back() == '\n') reason.pop_back();
    if (failure_line != nullptr) s.report.out("%s\n", failure_line);
    s.result.status = InstallStatus::refused;
    s.result.reason = !reason.empty() ? reason : failure_line != nullptr ? failure_line : "refused";
    return false;
}

std::string named(const BootFile& f) { return std::string("the ") + f.role + " " + f.shown; }

// Step: the paths made absolute and normalised. Refuses with "invalid path"
// and the three paths as given.
bool prepare_paths(Session& s) {
    s.stage1.given = s.request.stage1;
    s.stage2.given = s.request.stage2;
    s.image.given = s.request.image;
    for (BootFile* f : s.files()) {
        if (!make_absolute(f->given.c_str(), f->path)) {
            s.report.out("%s\n-1: %s\n-2: %s\n-i: %s\n", cause::INVALID_PATH, s.request.stage1.c_str(),
                         s.request.stage2.c_str(),
                         shown(s.request.image, s.with_image()));
            return refuse(s, "", nullptr);
        }
        to_slashes(f->path);
        // The printed form only: the files are reached by their exact names.
        f->shown = f->path;
        fold_case(f->shown);
    }
    return true;
}

// Step: the device for paths that name no volume, from the loader's
// volume unless -d gave one; then the echo lines.
bool echo_settings(Session& s) {
    s.device = s.request.device_text;
    if (!s.request.device_given) {
        int disk = 0, partition = 0;
        if (logical_to_physical(s.stage2.path.c_str(), &disk, &partition, s.report)) {
            char text[32];
            std::snprintf(text, sizeof text, "(hd%d,%d)", disk, partition);
            s.device = text;
        }
    }
    s.report.out("Your Command Parameters Are :\n-d: %s\n-1: %s\n-2: %s\n-i: %s\n", s.device.c_str(),
                 s.stage1.shown.c_str(), s.stage2.shown.c_str(), shown(s.image.shown, s.with_image()));
    return true;
}

// Step: each path names an existing plain file.
bool check_kinds(Session& s) {
    for (BootFile* f : s.files()) {
        f->facts = facts_of(f->path);
        switch (f->facts.kind) {
            case FileKind::file: break;
            case FileKind::missing: return refuse(s, named(*f) + cause::DOES_NOT_EXIST, f->failure_line);
            case FileKind::folder: return refuse(s, named(*f) + cause::IS_A_FOLDER, f->failure_line);
            case FileKind::other: return refuse(s, named(*f) + cause::NOT_A_PLAIN_FILE, f->failure_line);
            case FileKind::unreadable:
                return refuse(s, "can't look at " + named(*f) + ": " + std::strerror(f->facts.error_number),
                              f->failure_line);
        }
    }
    return true;
}

// Step: three different files, told apart by their identity on their
// volumes, not by the text of their paths.
bool check_distinct(Session& s) {
    const std::vector<BootFile*> files = s.files();
    for (std::size_t a = 0; a < files.size(); ++a)
        for (std::size_t b = a + 1; b < files.size(); ++b)
            if (same_file(files[a]->facts, files[b]->facts))
                return refuse(s,
                              std::string("the ") + files[a]->role + " and the " + files[b]->role +
                                  " must be different files, but both name " + files[b]->shown,
                              files[b]->failure_line);
    return true;
}

bool read_original(Session& s, BootFile& f) {
    // A held file through the handle that holds it: no second lookup of
    // its path. (The image is never read whole: see read_image.)
    if (f.held != nullptr) {
        if (!f.held->read_all(f.original))
            return refuse(s, "can't read " + named(f) + ": " + f.held->reason(), f.failure_line);
        return true;
    }
    int error = 0;
    if (!read_whole_file(f.path, f.original, error))
        return refuse(s, "can't read " + named(f) + ": " + std::strerror(error), f.failure_line);
    return true;
}

// The boot record and the loader locked by their identity, each once and
// in the order of their identities (two runs never wait on each other's
// second lock): no other run writes them by any name.
bool lock_boot_files(Session& s) {
    std::vector<BootFile*> files = {&s.stage1, &s.stage2};
    auto identity = [](const BootFile* f) { return std::make_pair(f->facts.volume, f->facts.index); };
    std::sort(files.begin(), files.end(), [&](const BootFile* a, const BootFile* b) { return identity(a) < identity(b); });
    for (std::size_t i = 0; i < files.size(); ++i) {
        BootFile* f = files[i];
        if (i > 0 && identity(files[i - 1]) == identity(f)) continue;
        s.file_locks.push_back(std::make_unique<FileLock>(f->facts.volume, f->facts.index));
        switch (s.file_locks.back()->hold()) {
            case LockHold::held: break;
            case LockHold::busy: return refuse(s, named(*f) + cause::HELD_BY_ANOTHER_INSTALL, f->failure_line);
            case LockHold::failed:
                return refuse(s, "can't lock " + named(*f) + ": " + s.file_locks.back()->reason(), f->failure_line);
        }
    }
    return true;
}

// From here on the file is reached by the real path of the handle that
// holds it: a symlink named as the file and pointed elsewhere meanwhile does
// not move the run to another file.
void reach_by_real_path(BootFile& f, const std::string& real) {
    if (!real.empty()) f.path = real;
}

// The image held from here to the end, and checked to be the file looked at.
bool hold_image(Session& s) {
    if (!s.with_image()) return true;
    s.held_image = std::make_unique<HeldImage>(s.image.path, s.image.facts);
    switch (s.held_image->hold()) {
        case ImageHold::held: reach_by_real_path(s.image, s.held_image->real_path()); return true;
        case ImageHold::busy:
            return refuse(s, named(s.image) + cause::HELD_BY_A_SOLE_HOLDER, s.image.failure_line);
        case ImageHold::changed:
            return refuse(s, named(s.image) + cause::CHANGED_UNDER_THE_RUN + ": " + s.held_image->reason(),
                          s.image.failure_line);
        case ImageHold::failed: break;
    }
    return refuse(s, "can't open " + named(s.image) + ": " + s.held_image->reason(), s.image.failure_line);
}

// Step: the boot files locked by identity, then the boot record and the loader held against
// any other install for the rest of the run, before their bytes are read,
// each checked to be the file looked at; then the image held.
bool hold_boot_files(Session& s) {
    if (!lock_boot_files(s)) return false;
    for (BootFile* f : {&s.stage1, &s.stage2}) {
        f->held = std::make_unique<HeldFile>(f->path);
        switch (f->held->hold()) {
            case Hold::held: break;
            case Hold::busy: return refuse(s, named(*f) + cause::HELD_BY_ANOTHER_INSTALL, f->failure_line);
            case Hold::failed:
                return refuse(s, "can't open " + named(*f) + ": " + f->held->reason(), f->failure_line);
        }
        if (!same_file(f->held->identity(), f->facts))
            return refuse(s, named(*f) + cause::CHANGED_UNDER_THE_RUN + cause::LEADS_ELSEWHERE_BEFORE_WRITING,
                          f->failure_line);
        reach_by_real_path(*f, f->held->real_path());
    }
    return hold_image(s);
}

// The line that ends a run refusing the image for its size or kind.
const char* size_failure_line(const Session& s) {
    return s.image.facts.size > layout::IMAGE_SIZE_2880K ? cause::IMAGE_FAILED : cause::GEOMETRY_FAILED;
}

// The image's kind from its size and its first sector, read through the
// held handle; a hard disk is named so from here on.
bool judge_image(Session& s) {
    const char* failure_line = size_failure_line(s);
    unsigned char first[layout::SECTOR_SIZE] = {};
    const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof first, s.image.facts.size));
    if (!s.held_image->read_exactly(0, first, length))
        return refuse(s, "can't read " + named(s.image) + ": " + s.held_image->reason(), s.image.failure_line);
    if (!shape_of_image(s.image.facts.size, length == 0 ? nullptr : first, s.shape, s.report))
        return refuse(s, "", failure_line);
    return true;
}

// Step: the boot record is one sector of ours, the loader is the loader,
// the image has a size of a kind the loader takes (measured, not opened).
bool check_contents(Session& s) {
    if (!read_original(s, s.stage1) || !read_original(s, s.stage2)) return false;
    if (s.stage1.original.size() != layout::STAGE1_SIZE)
        return refuse(s, named(s.stage1) + " is " + std::to_string(s.stage1.original.size()) + " bytes, not one sector of 512",
                      s.stage1.failure_line);
    if (!check_stage1(s.stage1.original, s.report)) return refuse(s, "", s.stage1.failure_line);
    if (!check_loader(s.stage2.original, s.stage2.shown, s.report)) return refuse(s, "", s.stage2.failure_line);
    if (!s.with_image()) return true;
    if (!check_image_size(s.image.facts.size, s.report)) return refuse(s, "", size_failure_line(s));
    // Any size but a floppy's that is taken is a hard disk's.
    if (floppy::format_of_size(s.image.facts.size) == nullptr) s.image.role = "hard-disk image";
    return true;
}

// Step: the image lies on the disk the loader lies on, the one disk the
// boot code reads. Files on one volume share it; otherwise both volumes are
// mapped to their BIOS disks.
bool check_same_disk(Session& s) {
    if (!s.with_image() || s.image.facts.volume == s.stage2.facts.volume) return true;
    int loader_disk = -1, image_disk = -1, partition = 0;
    if (!logical_to_physical(s.stage2.path.c_str(), &loader_disk, &partition, s.report) ||
        !logical_to_physical(s.image.path.c_str(), &image_disk, &partition, s.report))
        return refuse(s, "can't tell whether " + named(s.image) + " lies on the disk of the loader", s.image.failure_line);
    if (loader_disk != image_disk)
        return refuse(s,
                      named(s.image) + " lies on disk " + std::to_string(image_disk) + " but the loader on disk " +
                          std::to_string(loader_disk) + "; the boot code reads both from one disk",
                      s.image.failure_line);
    return true;
}

// The sectors of one file, exactly as many as hold its bytes.
bool list_sectors(Session& s, BootFile& f) {
    const FileSectors listed = list_file_sectors(s.device.c_str(), f.path.c_str(), s.report);
    if (listed.status != ListStatus::listed)
        return refuse(s, "can't list the sectors of " + named(f) + ": " + s.report.reason(),
                      listed.status == ListStatus::not_this_kind ? cause::NO_FILE_SYSTEM : f.failure_line);
    if (listed.size != f.facts.size)
        return refuse(s,
                      named(f) + " is " + std::to_string(f.facts.size) + " bytes but its volume records " +
                          std::to_string(listed.size) + " (is it still being written?)",
                      f.failure_line);
    const std::uint64_t needed = (f.facts.size + SECTOR - 1) / SECTOR;
    const std::uint64_t total = sector_total(listed.runs);
    if (total < needed)
        return refuse(s,
                      named(f) + " needs " + std::to_string(needed) + " sectors but its file system lists only " +
                          std::to_string(total),
                      f.failure_line);
    std::uint64_t taken = 0;
    f.runs.clear();
    for (const SectorRun& run : listed.runs) {
        if (taken == needed) break;
        const std::uint64_t count = std::min<std::uint64_t>(run.count, needed - taken);
        if (count == 0) continue;
        if (run.start == 0)
            return refuse(s, named(f) + " is listed on sector 0, which holds the disk's partition table", f.failure_line);
        if (run.start + count - 1 > LAST_SECTOR)
            return refuse(s, named(f) + " lies past sector 4294967295 of its disk, out of the boot code's reach",
                          f.failure_line);
        f.runs.push_back(SectorRun{run.start, static_cast<std::uint32_t>(count)});
        taken += count;
    }
    return true;
}

// Step: both lists; then the image's kind from its first sector (its
// volume's faults said first), and a hard disk's list in no more pieces
// than its run list holds.
bool list_files(Session& s) {
    if (!list_sectors(s, s.stage2)) return false;
    if (!s.with_image()) return true;
    if (!list_sectors(s, s.image) || !judge_image(s)) return false;
    if (s.shape.kind == ImageKind::hard_disk && !check_run_list(s.image.runs, s.report))
        return refuse(s, "", s.image.failure_line);
    return true;
}

// Step: the image's bytes as its file system shows them, which is what its
// listed sectors must hold. Read, never written.
bool read_image(Session& s) {
    if (!s.with_image()) return true;
    if (!s.held_image->digest(s.digest))
        return refuse(s, "can't read " + named(s.image) + ": " + s.held_image->reason(), s.image.failure_line);
    if (s.digest.bytes != s.image.facts.size)
        return refuse(s, named(s.image) + " changed while the install ran", s.image.failure_line);
    if (s.shape.kind == ImageKind::floppy &&
        !check_image_boot_sector(s.digest.bytes, s.digest.first_sector.data(), s.report))
        return refuse(s, "", cause::GEOMETRY_FAILED);
    return true;
}

// Step: the boot record and the loader patched in memory, with the lines
// each step reports.
bool patch_in_memory(Session& s) {
    s.stage1.patched = s.stage1.original;
    s.stage2.patched = s.stage2.original;
    if (!configure_stage1(s.stage1.patched, s.stage2.runs.front().start, s.report))
        return refuse(s, "", s.stage1.failure_line);
    if (!configure_stage2(s.stage2.patched, s.stage2.runs, s.report)) return refuse(s, "", s.stage2.failure_line);
    if (!clear_auto_removal_flag(s.stage2.patched)) return refuse(s, "", s.stage2.failure_line);
    if (!s.with_image()) return true;
    const auto list = s.shape.kind == ImageKind::hard_disk ? configure_run_list : configure_disk_image;
    if (!list(s.stage2.patched, s.image.runs, s.report)) return refuse(s, "", s.image.failure_line);
    if (!patch_disk_geometry(s.shape, s.stage2.patched, s.report))
        return refuse(s, "", cause::GEOMETRY_FAILED);
    if (!store_image_sectors(s.stage2.patched, s.shape.sectors, s.report) ||
        !store_image_check(s.stage2.patched, s.digest.crc, s.report))
        return refuse(s, "", s.image.failure_line);
    return true;
}

// Writes the patched bytes of the boot record and the loader, proves them
// on the disk, and on any failure puts the originals back and proves that.
class Writer {
public:
    explicit Writer(Session& s) : s_(s) {}

    bool open_both() {
        // Both are found writable before either is written: a file that
        // can't be written fails the run while all three are untouched.
        for (BootFile* f : {&s_.stage1, &s_.stage2}) {
            if (f->held->writable()) continue;
            if (f->held->changed())
                return refuse(s_, "can't open " + named(*f) + " for writing: " + f->held->reason() + "; nothing was changed",
                              f->failure_line);
            s_.report.system_error(cause::OPEN_FAILED, f->held->error_number());
            return refuse(s_, "can't open " + named(*f) + " for writing: " + f->held->reason(), f->failure_line);
        }
        return go_on_before_writing();
    }

    // A safe point before the first write: a stop asked for ends the run
    // with nothing changed. False then.
    bool go_on_before_writing() {
        const char* stop = s_.stop();
        if (stop == nullptr) return true;
        return refuse(s_, cause::STOPPED + std::string(stop) + cause::STOPPED_BEFORE_WRITING, s_.stage2.failure_line);
    }

    // A safe point after a write: a stop asked for puts the files back and
    // ends the run. False then.
    bool go_on() {
        const char* stop = s_.stop();
        if (stop == nullptr) return true;
        return undo(cause::STOPPED + std::string(stop) + cause::STOPPED_WHILE_WRITING, s_.stage2.failure_line);
    }

    // The loader first: until the boot record is written it does not point
    // at the loader's sectors.
    bool write_both() {
        if (!write(s_.stage2) || !go_on() || !write(s_.stage1) || !go_on()) return false;
        for (BootFile* f : {&s_.stage2, &s_.stage1}) {
            if (!f->held->flush())
                return undo("can't write " + named(*f) + " out to its volume: " + f->held->reason(), f->failure_line);
            if (!go_on()) return false;
        }
        return true;
    }

    // Both written files as their file system now gives them back, then
    // every listed sector of the loader and of the image as the disk holds it.
    bool verify() {
        for (BootFile* f : {&s_.stage1, &s_.stage2}) {
            FileBytes now;
            int error = 0;
            bool changed = false;
            if (!read_held_file(f->path, f->held->identity(), now, error, changed))
                return undo(changed ? named(*f) + cause::CHANGED_UNDER_THE_RUN + cause::LEADS_ELSEWHERE_AFTER_WRITING
                                    : "can't read back " + named(*f) + ": " + std::strerror(error),
                            f->failure_line);
            if (now != f->patched)
                return undo("the file system did not keep what was written to " + named(*f), f->failure_line);
        }
        std::uint32_t loader_sectors = 0, image_sectors = 0;
        if (!verify_file(s_.stage2, s_.stage2.patched, loader_sectors) || !go_on()) return false;
        if (s_.with_image()) {
            if (!verify_file(s_.image, s_.image.facts.size, image_source(), image_sectors) || !go_on()) return false;
            // The image checked last: a success is only said for the bytes
            // the file holds at the end.
            if (!s_.held_image->unchanged(s_.digest))
                return undo(named(s_.image) + " is not the image this run read: " + s_.held_image->reason(),
                            s_.image.failure_line);
            s_.report.out("verified %u sectors of the loader and %u of the image on the disk\n", loader_sectors,
                          image_sectors);
        } else {
            s_.report.out("verified %u sectors of the loader on the disk\n", loader_sectors);
            s_.report.out("%s\n", cause::NO_IMAGE_INSTALLED);
        }
        return true;
    }

    // Puts the original bytes back where this run's bytes are, proves them,
    // says how that went, and ends the run.
    bool undo(const std::string& cause, const char* failure_line) {
        s_.report.out("%s\n", cause.c_str());
        // The boot record first, so that it stops pointing at the loader
        // before the loader changes. A boot record this run wrote and could
        // not prove back may still start the loader this run wrote: that
        // loader then stays, since with its bytes from before its start
        // sector would load and run the sectors its old list names, which
        // hangs the machine without a word.
        bool restored = restore(s_.stage1);
        if (restored || !s_.stage1.write_started) {
            if (!restore(s_.stage2)) restored = false;
        } else {
            s_.report.out("%s is left as this run wrote it, because the boot record may still start it; copy both "
                          "files again before the next install\n",
                          named(s_.stage2).c_str());
        }
        if (restored) s_.report.out("%s\n", cause::PUT_BACK);
        s_.report.out("%s\n", failure_line);
        s_.result.status = restored ? InstallStatus::undone : InstallStatus::damaged;
        s_.result.reason = cause;
        return false;
    }

private:
    bool write(BootFile& f) {
        f.write_started = true;
        if (f.held->write_all(f.patched)) return true;
        return undo("can't write " + named(f) + ": " + f.held->reason(), f.failure_line);
    }

    // `now` holds only what this run or the file's first state put there:
    // each byte is either the original's or the patch's. What a write that
    // failed part way leaves looks so; another writer's bytes do not.
    bool only_ours(const BootFile& f, const FileBytes& now) const {
        if (now == f.patched) return true;
        if (!f.write_started || now.size() != f.original.size() || f.patched.size() != f.original.size()) return false;
        for (std::size_t i = 0; i < now.size(); ++i)
            if (now[i] != f.original[i] && now[i] != f.patched[i]) return false;
        return true;
    }

    // One file back to its original bytes, proved through its file system
    // and, for the loader, through the raw volume. False after a line that
    // names the file and what the user must do.
    bool restore(BootFile& f) {
        FileBytes now;
        int error = 0;
        bool changed = false;
        if (!read_held_file(f.path, f.held->identity(), now, error, changed)) {
            if (changed) {
                s_.report.out("%s changed under the run (its name now leads to another file); it is left as it is: "
                              "check it before the next start\n",
                              named(f).c_str());
                return false;
            }
            return damaged(f, std::string("it can't be read to check it (") + std::strerror(error) + ")");
        }
        if (now != f.original) {
            if (!only_ours(f, now)) {
                s_.report.out("%s was changed by another program after this run wrote it; it is left as that "
                              "program wrote it: check it before the next start\n",
                              named(f).c_str());
                return false;
            }
            if (!f.held->write_all(f.original))
                return damaged(f, "its original bytes can't be written back (" + f.held->reason() + ")");
        }
        if (!f.held->flush())
            return damaged(f, "its original bytes can't be written out to its volume (" + f.held->reason() + ")");
        if (!read_held_file(f.path, f.held->identity(), now, error, changed))
            return damaged(f, std::string("it can't be read back (") +
                                  (changed ? "its name now leads to another file" : std::strerror(error)) + ")");
        if (now != f.original) return damaged(f, "its file system did not keep the original bytes written back");
        if (&f == &s_.stage2) {
            const ReadBack back = read_back(s_.device.c_str(), f.path, f.runs, f.original, s_.report);
            if (!back.same && !back.reason.empty())
                return damaged(f, "its sectors can't be read back (" + back.reason + ")");
            if (!back.same)
                return damaged(f, "the disk does not hold its original bytes at sector " +
                                      std::to_string(back.first_differing));
        }
        return true;
    }

    bool damaged(const BootFile& f, const std::string& why) {
        s_.report.out("%s is damaged: %s; copy it again before the next install, and don't start its boot menu "
                      "line until then\n",
                      named(f).c_str(), why.c_str());
        return false;
    }

    // The held image's bytes, read a piece at a time for the comparison.
    ByteSource image_source() {
        return [this](std::uint64_t at, unsigned char* into, std::size_t length, std::string& why) {
            if (s_.held_image->read_exactly(at, into, length)) return true;
            why = s_.held_image->reason();
            return false;
        };
    }

    bool verify_file(BootFile& f, const FileBytes& bytes, std::uint32_t& sectors) {
        return verified(f, read_back(s_.device.c_str(), f.path, f.runs, bytes, s_.report), sectors);
    }

    bool verify_file(BootFile& f, std::uint64_t size, const ByteSource& source, std::uint32_t& sectors) {
        return verified(f, read_back(s_.device.c_str(), f.path, f.runs, size, source, s_.report), sectors);
    }

    // The read-back's answer for the file: true with `sectors`, or the run
    // undone with the cause.
    bool verified(BootFile& f, const ReadBack& back, std::uint32_t& sectors) {
        if (back.same) {
            sectors = back.sectors;
            return true;
        }
        if (!back.reason.empty())
            return undo("can't read back the sectors of " + named(f) + ": " + back.reason, f.failure_line);
        return undo("the disk does not hold what the file system shows: " + named(f) + " differs at sector " +
                        std::to_string(back.first_differing),
                    f.failure_line);
    }

    Session& s_;
};

// The checks, in order; each ends the run by returning false.
using Check = bool (*)(Session&);
constexpr Check checks[] = {prepare_paths, echo_settings,   check_kinds, check_distinct, hold_boot_files,
                            check_contents, check_same_disk, list_files,  read_image,     patch_in_memory};

}  // namespace

InstallResult run_install(const InstallRequest& request, Report& report) {
    use_device_settings(request.device_settings);
    use_oem_code_page(request.oem_code_page);
    Session s(request, report);
    try {
        for (Check check : checks) {
            if (const char* stop = s.stop(); stop != nullptr) {
                refuse(s, cause::STOPPED + std::string(stop) + cause::STOPPED_BEFORE_WRITING, s.stage2.failure_line);
                return s.result;
            }
            if (!check(s)) return s.result;
        }
    } catch (const std::bad_alloc&) {
        refuse(s, cause::INSTALL_OUT_OF_MEMORY, nullptr);
        return s.result;
    }
    Writer writer(s);
    if (!writer.open_both()) return s.result;
    try {
        if (!writer.write_both() || !writer.verify()) return s.result;
    } catch (const std::bad_alloc&) {
        writer.undo(cause::INSTALL_OUT_OF_MEMORY, s.stage2.failure_line);
        return s.result;
    }
    s.result.status = InstallStatus::done;
    s.result.reason.clear();
    return s.result;
}
