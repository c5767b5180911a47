#!/usr/bin/env python3
"""Makes the volumes that the Windows 9x device tests serve through their
stand-in for vwin32, with the real tools:

    make_9x_volumes.py OUTPUT_DIR

  fat32.img    FAT32 by mkfs.fat whose boot sector records 63 hidden
               sectors, holding /boot/x.dsk (5,000 bytes, copied by mtools)
  ntfs.img     NTFS by mkntfs whose boot sector records 2,048 hidden sectors
  blank-floppy.img, blank-disk.img
               zeros: a boot sector naming no file system
  x.dsk        the bytes of /boot/x.dsk
"""
import os
import subprocess
import sys

out = os.path.abspath(sys.argv[1])
os.makedirs(out, exist_ok=True)


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def path(name):
    return os.path.join(out, name)


for name in ("fat32.img", "ntfs.img"):
    if os.path.exists(path(name)):
        os.remove(path(name))
data = bytes((i * 7 + i // 256) & 0xFF for i in range(5000))
with open(path("x.dsk"), "wb") as f:
    f.write(data)
run("mkfs.fat", "-F", "32", "-h", "63", "-s", "1", "-C", path("fat32.img"), "40000")
run("mmd", "-i", path("fat32.img"), "::/boot")
run("mcopy", "-i", path("fat32.img"), path("x.dsk"), "::/boot/x.dsk")
with open(path("ntfs.img"), "wb") as f:
    f.truncate(16 << 20)
run("mkntfs", "-F", "-Q", "-p", "2048", path("ntfs.img"))
for name, size in (("blank-floppy.img", 1474560), ("blank-disk.img", 1 << 20)):
    with open(path(name), "wb") as f:
        f.truncate(size)
