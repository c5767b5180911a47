#!/usr/bin/env python3
"""Makes the MBR disks that the Windows drive-mapping tests serve through
their stand-in for the system's disk queries, partitioned by sfdisk on
sparse files (no loop device, no file system):

    make_mbr_disks.py OUTPUT_DIR

  primaries.img       three primaries
  logicals.img        a primary, an extended partition with three logical drives
  extended-first.img  the extended partition in the first slot (two logical
                      drives), a primary in the second
  fourth-primary.img  primaries in slots 1, 2 and 4, slot 3 empty
  big.img             1.5 TiB: a small primary, a primary past 1 TiB, an
                      extended partition past 1 TiB with a logical drive
  twin-a.img          two primaries,
  twin-b.img          and the same two on a second disk: partitions of the
                      same start and length, told apart only by the disk
                      the system names for the volume

and volumes.txt, one line per partition that holds a volume, as sfdisk
lists it: "image number start-sector size-sectors type" (hex type).
"""
import os
import re
import subprocess
import sys

out = os.path.abspath(sys.argv[1])
os.makedirs(out, exist_ok=True)

MIB = 2048  # sectors
TIB = 1 << 31  # sectors

# Partitions by their number (1 to 4 the slots of the master boot record, 5
# on the logical drives): start sector (None: the next free one), size in
# sectors (None: the rest of the room), type.
DISKS = [
    ("primaries.img", 64, [(1, 2048, 4096, 0x07), (2, None, 8192, 0x0C), (3, None, None, 0x07)]),
    ("logicals.img", 64, [(1, 2048, 6144, 0x07), (2, None, None, 0x0F), (5, None, 4096, 0x07),
                          (6, None, 4096, 0x0C), (7, None, None, 0x07)]),
    ("extended-first.img", 64, [(1, 2048, 40960, 0x0F), (2, None, None, 0x07), (5, None, 4096, 0x0C),
                                (6, None, None, 0x07)]),
    ("fourth-primary.img", 60, [(1, 2048, 8192, 0x07), (2, None, 6144, 0x0C), (4, None, None, 0x07)]),
    ("big.img", 1536 << 10, [(1, 2048, 2048, 0x07), (2, TIB + 2048, 4096, 0x07), (3, TIB + 16384, None, 0x0F),
                             (5, None, None, 0x07)]),
    ("twin-a.img", 16, [(1, 2048, 10240, 0x07), (2, None, None, 0x0C)]),
    ("twin-b.img", 16, [(1, 2048, 10240, 0x07), (2, None, None, 0x0C)]),
]


def script(path, partitions):
    lines = ["label: dos", "unit: sectors"]
    for number, start, size, kind in partitions:
        fields = []
        if start is not None:
            fields.append("start=%d" % start)
        if size is not None:
            fields.append("size=%d" % size)
        fields.append("type=%x" % kind)
        lines.append("%s%d : %s" % (path, number, ", ".join(fields)))
    return "\n".join(lines) + "\n"


with open(os.path.join(out, "volumes.txt"), "w") as listing:
    for name, mib, table in DISKS:
        path = os.path.join(out, name)
        if os.path.exists(path):
            os.remove(path)
        with open(path, "wb") as f:
            f.truncate(mib << 20)  # sparse: only the tables take room
        subprocess.run(["sfdisk", "-q", "--no-reread", "--no-tell-kernel", path], input=script(path, table),
                       text=True, check=True, stdout=subprocess.DEVNULL)
        dump = subprocess.run(["sfdisk", "-d", path], text=True, check=True, capture_output=True).stdout
        for line in dump.splitlines():
            m = re.match(r"\S+?(\d+) : start=\s*(\d+), size=\s*(\d+), type=(\w+)", line)
            if m is None:
                continue
            number, start, size, kind = int(m[1]), int(m[2]), int(m[3]), int(m[4], 16)
            if kind in (0x05, 0x0F, 0x85):
                continue  # a container, no volume
            listing.write("%s %d %d %d %x\n" % (name, number, start, size, kind))
