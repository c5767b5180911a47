#!/usr/bin/env python3
"""Builds a diagnostic floppy image: a FAT12 file system made by mkfs.fat,
files put in by mtools, the diagnostic program in the boot sector and the
reserved sectors, its settings, and the CRC-32 of sectors 1 to the last.

make_diag_image.py PROGRAM OUT --size 1440|2880 --reserved N
                   [--xms none|manager|hook] [--xms-block ADDRESS]
                   [--mkfs PATH] [--mcopy PATH]
"""
import argparse
import os
import random
import struct
import subprocess
import sys
import tempfile
import zlib

SECTOR = 512
BPB_END = 0x3E          # bytes 3 .. 0x3d are the BPB that mkfs.fat wrote
SIGNATURE_AT = 0x1FE
SETTINGS_MARKER = b"QVXDIAG1"
XMS_MODES = {"none": 0, "manager": 1, "hook": 2}


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("out")
    parser.add_argument("--size", type=int, choices=(1440, 2880), default=1440)
    parser.add_argument("--reserved", type=int, required=True)
    parser.add_argument("--xms", choices=XMS_MODES, default="none")
    parser.add_argument("--xms-block", type=lambda v: int(v, 0), default=0)
    parser.add_argument("--mkfs", default="mkfs.fat")
    parser.add_argument("--mcopy", default="mcopy")
    opts = parser.parse_args()

    program = open(opts.program, "rb").read()
    if len(program) != opts.reserved * SECTOR:
        sys.exit(f"{opts.program}: {len(program)} bytes, not {opts.reserved} sectors")

    tmp = opts.out + ".tmp"
    if os.path.exists(tmp):
        os.remove(tmp)
    run(opts.mkfs, "-C", "--invariant", "-i", "51564458", "-n", "QVXDIAG",
        "-R", str(opts.reserved), tmp, str(opts.size))

    # Files that fill most of the disk with data no two sectors share, so
    # that a sector read from the wrong place changes the checksum.
    with tempfile.TemporaryDirectory() as work:
        readme = os.path.join(work, "README.TXT")
        with open(readme, "w", newline="\r\n") as f:
            f.write("Quorvex diagnostic floppy.\n"
                    "Booted, it checks the BIOS disk services of its drive and\n"
                    "reports on the screen and on COM1, one line per result.\n")
        fill = os.path.join(work, "FILL.BIN")
        rng = random.Random(opts.size)
        free_sectors = opts.size * 2 - opts.reserved - 64
        with open(fill, "wb") as f:
            f.write(rng.randbytes(free_sectors * SECTOR))
        for path in (readme, fill):
            os.utime(path, (0x5f000000, 0x5f000000))
            run(opts.mcopy, "-i", tmp, "-m", path, "::")

    image = bytearray(open(tmp, "rb").read())
    image[0:3] = program[0:3]
    image[BPB_END:SIGNATURE_AT + 2] = program[BPB_END:SECTOR]
    image[SECTOR:len(program)] = program[SECTOR:]

    at = image.find(SETTINGS_MARKER, 0, SECTOR)
    if at < 0:
        sys.exit("settings marker not found in the boot sector")
    at += len(SETTINGS_MARKER)
    image[at] = XMS_MODES[opts.xms]
    struct.pack_into("<I", image, at + 1, opts.xms_block)

    struct.pack_into("<I", image, at + 5, zlib.crc32(image[SECTOR:]) & 0xFFFFFFFF)
    with open(tmp, "wb") as f:
        f.write(image)
    os.replace(tmp, opts.out)


if __name__ == "__main__":
    main()
