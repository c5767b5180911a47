// The configurator's fixed cause lines: every text it prints as a cause, or
// as the line that ends a failed run, that holds no name or number of its
// own, defined once. The code builds its lines from these, and the tests
// take their expectations from here. A line that names a file or a number
// is made around them: a text that starts with a blank or a colon follows
// a file's name ("the loader /boot/x.dsk" + HELD_BY_ANOTHER_INSTALL).
#pragma once

namespace cause {

// The lines that end a failed run, one for each part of the install, which
// the setup and the user read as the run's verdict.
inline constexpr char STAGE1_FAILED[] = "configuring stage1 failed";
inline constexpr char STAGE2_FAILED[] = "configuring stage2 failed";
inline constexpr char IMAGE_FAILED[] = "configuring disk image failed";
inline constexpr char GEOMETRY_FAILED[] = "patch for 2880k disk image failed";
// A volume of neither FAT nor NTFS; the leading blank is the line's own.
inline constexpr char NO_FILE_SYSTEM[] = " fat blocklist failed";
// The first of the four lines that name the paths that can't be made
// absolute; the trailing blank is the line's own.
inline constexpr char INVALID_PATH[] = "invalid path ";
// A boot file that can't be opened for writing, in the C library's perror
// style (the system's text follows).
inline constexpr char OPEN_FAILED[] = "open failed";

// After a file's name: what keeps the run from the file.
inline constexpr char DOES_NOT_EXIST[] = " does not exist";
inline constexpr char IS_A_FOLDER[] = " is a folder, not a file";
inline constexpr char NOT_A_PLAIN_FILE[] = " is not a plain file";
inline constexpr char HELD_BY_ANOTHER_INSTALL[] =
    " is held by another install (or another program writing it); wait for it to end, then run this one again";
inline constexpr char HELD_BY_A_SOLE_HOLDER[] =
    " is held by another program that shares it with no one; wait for it to end, then run this one again";
// After a file's name: the name led to another file than the run's; one of
// the two endings follows, or the holder's own reason after ": ".
inline constexpr char CHANGED_UNDER_THE_RUN[] = " changed under the run";
inline constexpr char LEADS_ELSEWHERE_BEFORE_WRITING[] =
    ": its name now leads to another file than the one looked at; nothing was changed";
inline constexpr char LEADS_ELSEWHERE_AFTER_WRITING[] =
    ": its name now leads to another file than the one this run wrote";

// A stop asked for: STOPPED, what asked (a signal's name), then one of the
// two endings.
inline constexpr char STOPPED[] = "the run was stopped (";
inline constexpr char STOPPED_BEFORE_WRITING[] = ") before it wrote anything: nothing was changed";
inline constexpr char STOPPED_WHILE_WRITING[] = ") while it wrote the boot files";

// The undo, the memory and the ends of a run without an image.
inline constexpr char PUT_BACK[] = "the boot record and the loader were put back as they were";
inline constexpr char INSTALL_OUT_OF_MEMORY[] = "not enough memory for the install";
inline constexpr char CHECK_OUT_OF_MEMORY[] = "not enough memory for the check";
inline constexpr char NO_IMAGE_INSTALLED[] =
    "no floppy image was configured (no -i): the loader holds no image to boot";
inline constexpr char NO_IMAGE_CHECKED[] = "no floppy image was named (no -i): the image table was not checked";

// The check's closing lines.
inline constexpr char CHECK_INTACT[] = "check: the install is intact";
inline constexpr char CHECK_NOT_INTACT[] =
    "check: the install is not intact; run the install again on the same files to repair it";

// Why a file's sectors can't be listed, after "can't list the sectors of
// ...: ", where the reader gave no reason of its own.
inline constexpr char NO_SUCH_FILE[] = "no such file";
inline constexpr char NOT_A_FOLDER_ON_THE_PATH[] = "a part of the path is not a folder, or the last part is not a file";
inline constexpr char AMBIGUOUS_NAME[] = "the name matches several files when case is ignored, none exactly";
inline constexpr char FILE_SYSTEM_DAMAGED[] = "the file system is damaged";
inline constexpr char PAST_SECTOR_2_TO_32[] =
    "the file lies at or past sector 4294967296 of its disk, which 32-bit sector numbers can't name";
inline constexpr char NO_MEMORY_FOR_SCRATCH[] =
    "no memory for the file-system readers (VirtualAlloc(grub_scratch_mem) failed)";
inline constexpr char NO_MEMORY_FOR_READ_TARGET[] =
    "no memory for the file-system readers (VirtualAlloc(dummy) failed)";

// The NTFS reader's reasons for a file whose sectors it can't list or a
// volume it can't use.
inline constexpr char NTFS_ENCRYPTED[] =
    "the file is encrypted: its sectors can't be listed; decrypt the file and try again";
inline constexpr char NTFS_RESIDENT[] =
    "the file's data lies inside its MFT record (the file is very small): its sectors can't be listed";
inline constexpr char NTFS_SPARSE[] =
    "the file is sparse: its sectors can't be listed; copy it to a new file and try again";
inline constexpr char NTFS_UNKNOWN_STORAGE[] =
    "the file's data is stored in a way this reader does not know: its sectors can't be listed";
inline constexpr char NTFS_ATTRIBUTE_LIST_UNREADABLE[] =
    "the NTFS file system is damaged: an attribute list can't be read";
inline constexpr char NTFS_UPCASE_UNREADABLE[] =
    "the NTFS volume's upper-case table ($UpCase) can't be read or is damaged";

// The device layer: the details of its error lines, and its reasons.
inline constexpr char TOO_MANY_OPEN_FILES[] = "too many open files";
inline constexpr char IOCTL_FAILED[] = "ioctl failed";
inline constexpr char LSEEK_FAILED[] = "lseek failed";
inline constexpr char ALL_SLOTS_OPEN[] = "more than 64 devices and files are open at once";
inline constexpr char NO_VALID_POSITION[] = "a read without a valid position";
inline constexpr char READ_OVER_2_GB[] = "a read of more than 2 GB at once";

// The boot record given is not one of ours (or shorter than a sector).
inline constexpr char BAD_STAGE1_SIGNATURE[] = "bad stage1 signature";

// Why a held file or the held image is no longer the one the run read, as
// the holder's reason after CHANGED_UNDER_THE_RUN + ": ".
inline constexpr char HELD_FILE_RENAMED[] =
    "its name now leads to another file than the one this run holds and read (renamed over or pointed elsewhere): "
    "it changed under the run";
inline constexpr char IMAGE_NOT_THE_ONE_LOOKED_AT[] = "its name now leads to another file than the one this run looked at";
inline constexpr char IMAGE_NOT_THE_BYTES_READ[] = "its bytes are no longer the ones read";
inline constexpr char IMAGE_WRITTEN_WHILE_HELD[] = "it was written while the run held it";
inline constexpr char IMAGE_REPLACED_WHILE_HELD[] = "another file was put in its place while the run held it";

// Why an image of a hard disk's size is not a hard-disk image.
inline constexpr char NO_BOOT_SIGNATURE[] =
    "its first sector has no boot signature (55h AAh at byte 510), so it holds no master boot record";
inline constexpr char NO_PARTITION[] = "its master boot record lists no partition";

}  // namespace cause
