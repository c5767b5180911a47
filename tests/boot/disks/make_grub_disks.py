#!/usr/bin/env python3
"""Makes the GRUB hard-disk images of the whole-boot tests in FOLDER.

Each image is a raw disk: an MBR partition table by sfdisk with one FAT
partition from sector 2048 made by mkfs.fat, GRUB from grub-pc-bin (its boot
sector in the MBR code, the partition table kept; its core image in the gap
after the MBR, as grub-bios-setup embeds it), and on the partition a
grub.cfg that prints the MD5 of data.bin on COM1. Beside each image
NAME.md5 holds that file's MD5 as md5sum prints it.

    make_grub_disks.py FOLDER [NAME ...]

Without names it makes every image of the table. The file's bytes come from
a seeded generator, so a run makes the same images as the last.
"""
import hashlib
import os
import random
import subprocess
import sys

GRUB_MODULES = "/usr/lib/grub/i386-pc"
FIRST_SECTOR = 2048
MB = 1024 * 1024

# name: disk size in MB, FAT kind, partition type, data file in MB
DISKS = {
    "grub-fat16-32m": (32, 16, "6", 24),
    "grub-fat16-64m": (64, 16, "6", 48),
    "grub-fat32-300m": (300, 32, "c", 200),
}

EARLY_CFG = (
    "serial --unit=0 --speed=9600\n"
    "terminal_output serial\n"
    "set root=(hd0,msdos1)\n"
    "configfile /boot/grub/grub.cfg\n"
)
# The second hard disk's MBR too: through an install, the machine's own disk
# answers as 81h, which GRUB names hd1.
GRUB_CFG = "echo GRUB-HD-UP\nmd5sum /data.bin\nmd5sum (hd1)0+1\necho GRUB-HD-END\nhalt\n"
CORE_MODULES = "biosdisk part_msdos fat serial terminal echo configfile hashsum gcry_md5 halt chain"


def run(command):
    subprocess.run(command, shell=True, check=True, stdout=subprocess.DEVNULL,
                   env=dict(os.environ, PATH=os.environ.get("PATH", "") + ":/usr/sbin:/sbin"))


def data_bytes(name, size):
    return random.Random(name).randbytes(size)


def core_image(folder):
    early = os.path.join(folder, "early.cfg")
    with open(early, "w") as f:
        f.write(EARLY_CFG)
    core = os.path.join(folder, "core.img")
    run(f"grub-mkimage -O i386-pc -o '{core}' -c '{early}' -p '(hd0,msdos1)/boot/grub' {CORE_MODULES}")
    with open(core, "rb") as f:
        return f.read()


def embed_grub(image, core):
    """GRUB's boot sector code into the MBR (table and signature kept) and
    its core image from sector 1: the core's own block list already names
    sectors 2.. and the boot sector's kernel sector is 1, as grub-bios-setup
    leaves them for a core right after the MBR."""
    with open(os.path.join(GRUB_MODULES, "boot.img"), "rb") as f:
        boot = f.read()
    if len(core) > (FIRST_SECTOR - 1) * 512:
        raise SystemExit("core image larger than the gap before the partition")
    with open(image, "r+b") as f:
        f.seek(0)
        f.write(boot[:440])
        f.seek(512)
        f.write(core)


def make_disk(folder, name, core):
    size_mb, fat, kind, data_mb = DISKS[name]
    image = os.path.join(folder, name + ".img")
    if os.path.exists(image):
        os.remove(image)
    run(f"truncate -s {size_mb}M '{image}'")
    run(f"printf 'label: dos\\nstart={FIRST_SECTOR}, type={kind}, bootable\\n' | sfdisk -q '{image}'")
    blocks = (size_mb * MB // 512 - FIRST_SECTOR) // 2
    run(f"mkfs.fat -F {fat} --offset {FIRST_SECTOR} -n GRUBHD '{image}' {blocks}")
    volume = f"'{image}@@{FIRST_SECTOR * 512}'"
    data = data_bytes(name, data_mb * MB)
    data_path = os.path.join(folder, name + ".data")
    with open(data_path, "wb") as f:
        f.write(data)
    cfg = os.path.join(folder, "grub.cfg")
    with open(cfg, "w") as f:
        f.write(GRUB_CFG)
    run(f"mmd -i {volume} ::boot ::boot/grub")
    run(f"mcopy -i {volume} '{cfg}' ::boot/grub/grub.cfg")
    run(f"mcopy -i {volume} '{data_path}' ::data.bin")
    os.remove(data_path)
    embed_grub(image, core)
    with open(os.path.join(folder, name + ".md5"), "w") as f:
        f.write(hashlib.md5(data).hexdigest() + "\n")


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    folder = sys.argv[1]
    names = sys.argv[2:] or list(DISKS)
    os.makedirs(folder, exist_ok=True)
    core = core_image(folder)
    for name in names:
        make_disk(folder, name, core)


if __name__ == "__main__":
    main()
