#!/usr/bin/env python3
"""Damages one structure of an unmounted FAT or NTFS volume (a partition's
block device or image) in place, as a bad disk or a broken driver would:

  damage_volume.py VOLUME fat   file_loop|folder_loop|past_volume|too_long  IMAGE FOLDER
  damage_volume.py VOLUME ntfs  run_past_end|late_run_past_end|late_run_too_long|runs_overlap|index_entry|index_block_entry|
                                index_subnode_far|index_block_loop|data_length_0  IMAGE FOLDER

IMAGE is the floppy image's path on the volume ("boot/floppy.img"), FOLDER
the folder that holds it ("boot"). Where things lie is found by mtools and
sleuthkit, not by this project's readers. Exits non-zero when the volume
does not have the shape the damage needs."""
import re
import struct
import subprocess
import sys


def run(*args):
    return subprocess.run(args, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          env={"MTOOLS_SKIP_CHECK": "1", "PATH": "/usr/bin:/bin:/usr/sbin:/sbin"}).stdout.decode()


def read_at(dev, offset, size):
    with open(dev, "rb") as f:
        f.seek(offset)
        return f.read(size)


def patch(dev, offset, data):
    with open(dev, "r+b") as f:
        f.seek(offset)
        f.write(data)


# ---------------------------------------------------------------- FAT

def fat_geometry(dev):
    b = read_at(dev, 0, 64)
    reserved, root_entries, fat16 = (struct.unpack_from("<H", b, at)[0] for at in (14, 17, 22))
    total = struct.unpack_from("<H", b, 19)[0] or struct.unpack_from("<I", b, 32)[0]
    fat_sectors = fat16 or struct.unpack_from("<I", b, 36)[0]
    data = reserved + b[16] * fat_sectors + (root_entries * 32 + 511) // 512
    clusters = (total - data) // b[13]
    return {"reserved": reserved, "fats": b[16], "fat_sectors": fat_sectors,
            "width": 2 if fat16 else 4, "last": clusters + 1}


def fat_chain(dev, path):
    out = run("mshowfat", "-i", dev, "::" + path)
    clusters = []
    for a, b in re.findall(r"<(\d+)(?:-(\d+))?>", out):
        clusters += range(int(a), int(b or a) + 1)
    if not clusters:
        sys.exit("no clusters for %s: %s" % (path, out))
    return clusters


def set_fat_entry(dev, g, cluster, value):
    code = "<H" if g["width"] == 2 else "<I"
    for copy in range(g["fats"]):
        patch(dev, (g["reserved"] + copy * g["fat_sectors"]) * 512 + g["width"] * cluster, struct.pack(code, value))


def fat_entry(dev, g, cluster):
    raw = read_at(dev, g["reserved"] * 512 + g["width"] * cluster, g["width"])
    return struct.unpack("<H" if g["width"] == 2 else "<I", raw)[0] & 0x0FFFFFFF


def damage_fat(dev, row, image, folder):
    g = fat_geometry(dev)
    end = 0xFFFF if g["width"] == 2 else 0x0FFFFFFF
    if row == "file_loop":
        # The tenth cluster of the image leads back to its fifth.
        chain = fat_chain(dev, image)
        set_fat_entry(dev, g, chain[9], chain[4])
    elif row == "folder_loop":
        # The folder's last full cluster leads back to its second: the
        # entries of its first cluster stay reachable for the system's
        # driver, which stops at the name it looks for; a reader that reads
        # on meets no end-of-folder entry before the circle.
        chain = fat_chain(dev, folder)
        if len(chain) < 3:
            sys.exit("the folder has only %d clusters" % len(chain))
        set_fat_entry(dev, g, chain[-2], chain[1])
    elif row == "past_volume":
        chain = fat_chain(dev, image)
        set_fat_entry(dev, g, chain[5], g["last"] + 100)
    elif row == "too_long":
        # The image's last cluster goes on into a free cluster that ends the
        # chain: one cluster more than its size needs.
        chain = fat_chain(dev, image)
        free = next(c for c in range(g["last"], 1, -1) if fat_entry(dev, g, c) == 0)
        set_fat_entry(dev, g, free, end)
        set_fat_entry(dev, g, chain[-1], free)
    else:
        sys.exit("no such FAT damage: " + row)


# ---------------------------------------------------------------- NTFS

def inode_of(dev, path):
    return int(run("ifind", "-f", "ntfs", "-n", path, dev).split("-")[0])


def cluster_bytes(dev):
    b = read_at(dev, 0, 512)
    return struct.unpack_from("<H", b, 11)[0] * b[13], struct.unpack_from("<Q", b, 40)[0]


def mft_record_offset(dev, number):
    cluster, _ = cluster_bytes(dev)
    text = run("istat", "-f", "ntfs", dev, "0")
    runs = []
    inside = False
    for line in text.splitlines():
        if line.startswith("Type:"):
            inside = "(128-" in line and not runs
        elif inside:
            runs += [int(n) for n in line.split()]
    # istat lists the clusters one by one.
    offset = number * 1024
    return runs[offset // cluster] * cluster + offset % cluster


def attributes(dev, record):
    r = read_at(dev, record, 1024)
    p = struct.unpack_from("<H", r, 20)[0]
    while True:
        t, length = struct.unpack_from("<II", r, p)
        if t == 0xFFFFFFFF or length == 0:
            return
        yield t, p
        p += length


def signed_bytes(value):
    n = 1
    while not -(1 << (8 * n - 1)) <= value < (1 << (8 * n - 1)):
        n += 1
    return value.to_bytes(n, "little", signed=True)


def run_list(runs):
    """Encodes (clusters, first cluster) pairs as an NTFS run list."""
    out, previous = b"", 0
    for length, lcn in runs:
        n = length.to_bytes((length.bit_length() + 7) // 8, "little")
        o = signed_bytes(lcn - previous)
        out += bytes([len(o) << 4 | len(n)]) + n + o
        previous = lcn
    return out + b"\x00"


def decode_runs(data):
    """(clusters, first cluster) pairs of an NTFS run list."""
    runs, lcn, p = [], 0, 0
    while p < len(data) and data[p] != 0:
        n, o = data[p] & 0x0F, data[p] >> 4
        length = int.from_bytes(data[p + 1:p + 1 + n], "little")
        lcn += int.from_bytes(data[p + 1 + n:p + 1 + n + o], "little", signed=True)
        runs.append((length, lcn))
        p += 1 + n + o
    return runs


def index_root(dev, folder):
    """The device offset of the value of the folder's index root."""
    record = mft_record_offset(dev, inode_of(dev, folder))
    root = [p for t, p in attributes(dev, record) if t == 0x90][0]
    return record + root + struct.unpack("<H", read_at(dev, record + root + 20, 2))[0]


def entries_of(node, at):
    """(offset, length, flags) of each entry of a node from `at` on."""
    while True:
        length, _, flags = struct.unpack_from("<HHH", node, at + 8)
        yield at, length, flags
        if flags & 2 or length == 0:
            return
        at += length


def fixups(block, undo):
    """Puts the sectors' last two bytes back from the update-sequence array
    (undo), or moves them there and stamps the sequence number."""
    usa, count = struct.unpack_from("<HH", block, 4)
    for i in range(1, count):
        end = i * 512 - 2
        if undo:
            block[end:end + 2] = block[usa + 2 * i:usa + 2 * i + 2]
        else:
            block[usa + 2 * i:usa + 2 * i + 2] = block[end:end + 2]
            block[end:end + 2] = block[usa:usa + 2]


def damage_subnode(dev, folder, cluster, far):
    """In the index block that the folder's index root names first, the
    first entry before the last that names a subnode gets VCN 2^40 (far),
    or the block's own VCN."""
    value = index_root(dev, folder)
    size = struct.unpack("<I", read_at(dev, value + 8, 4))[0]
    root = read_at(dev, value, 1024)
    named = [(a, n) for a, n, f in entries_of(root, 16 + struct.unpack_from("<I", root, 16)[0]) if f & 1]
    if not named:
        sys.exit("the folder's index root names no subnode")
    at, length = named[0]
    vcn = struct.unpack_from("<Q", root, at + length - 8)[0]
    text = run("istat", "-f", "ntfs", dev, str(inode_of(dev, folder)))
    clusters = [int(n) for n in text.split("$INDEX_ALLOCATION")[1].split("Type:")[0].split("\n", 1)[1].split()]
    unit = cluster if size >= cluster else 512
    first = vcn * unit // cluster
    span = max(1, size // cluster)
    if clusters[first:first + span] != list(range(clusters[first], clusters[first] + span)):
        sys.exit("the index block is not in one piece")
    offset = clusters[first] * cluster + (vcn * unit) % cluster
    block = bytearray(read_at(dev, offset, size))
    if block[:4] != b"INDX":
        sys.exit("no index block at VCN %d" % vcn)
    fixups(block, True)
    inner = [(a, n) for a, n, f in entries_of(block, 24 + struct.unpack_from("<I", block, 24)[0]) if f & 1 and not f & 2]
    if not inner:
        sys.exit("the index block names no subnode before its last entry")
    at, length = inner[0]
    struct.pack_into("<Q", block, at + length - 8, (1 << 40) if far else vcn)
    fixups(block, False)
    patch(dev, offset, bytes(block))


def damage_ntfs(dev, row, image, folder):
    cluster, total = cluster_bytes(dev)
    volume_clusters = total * 512 // cluster
    if row in ("index_subnode_far", "index_block_loop"):
        damage_subnode(dev, folder, cluster, row == "index_subnode_far")
        return
    if row == "index_block_entry":
        # The first entry of the folder's first index block claims to run
        # far past the end of its block.
        text = run("istat", "-f", "ntfs", dev, str(inode_of(dev, folder)))
        blocks = text.split("$INDEX_ALLOCATION")[1].split("Type:")[0].split("\n", 1)[1].split()
        block = int(blocks[0]) * cluster
        if read_at(dev, block, 4) != b"INDX":
            sys.exit("no index block at cluster %s" % blocks[0])
        first = block + 24 + struct.unpack("<I", read_at(dev, block + 24, 4))[0]
        patch(dev, first + 8, struct.pack("<H", 0x0FF0))
        return
    if row == "index_entry":
        # The first entry of the folder's index root claims to run far past
        # the end of its node.
        record = mft_record_offset(dev, inode_of(dev, folder))
        root = [p for t, p in attributes(dev, record) if t == 0x90][0]
        value = record + root + struct.unpack("<H", read_at(dev, record + root + 20, 2))[0]
        first = value + 16 + struct.unpack("<I", read_at(dev, value + 16, 4))[0]
        patch(dev, first + 8, struct.pack("<H", 0x0FF0))
        return
    record = mft_record_offset(dev, inode_of(dev, image))
    data = [p for t, p in attributes(dev, record) if t == 0x80][0]
    at = record + data
    if row == "data_length_0":
        patch(dev, at + 4, struct.pack("<I", 0))
        return
    if read_at(dev, at + 8, 1) != b"\x01":
        sys.exit("the image's data is resident")
    header = read_at(dev, at, 72)
    length = struct.unpack_from("<I", header, 4)[0]
    pairs = struct.unpack_from("<H", header, 32)[0]
    clusters = struct.unpack_from("<Q", header, 24)[0] + 1
    room = length - pairs
    if row == "run_past_end":
        # One run for the whole data, starting ten clusters before the
        # volume's end.
        runs = run_list([(clusters, volume_clusters - 10)])
    elif row in ("late_run_past_end", "late_run_too_long"):
        # A file in pieces: its first run as it was; the second, holding
        # the rest of the data, starts ten clusters before the volume's end,
        # or claims 2^40 clusters.
        old = decode_runs(read_at(dev, at + pairs, room))
        if len(old) < 2:
            sys.exit("the image is not in pieces")
        length, lcn = old[0]
        second = (clusters - length, volume_clusters - 10) if row == "late_run_past_end" else (1 << 40, old[1][1])
        runs = run_list([(length, lcn), second])
    elif row == "runs_overlap":
        # Two runs whose second starts inside the first.
        old = read_at(dev, at + pairs, room)
        n, o = old[0] & 0x0F, old[0] >> 4
        lcn = int.from_bytes(old[1 + n:1 + n + o], "little", signed=True)
        half = clusters // 2
        runs = run_list([(half, lcn), (clusters - half, lcn + 3)])
    else:
        sys.exit("no such NTFS damage: " + row)
    if len(runs) > room:
        sys.exit("no room for the run list")
    patch(dev, at + pairs, runs + bytes(room - len(runs)))


def main():
    dev, kind, row, image, folder = sys.argv[1:6]
    (damage_fat if kind == "fat" else damage_ntfs)(dev, row, image, folder)


if __name__ == "__main__":
    main()
