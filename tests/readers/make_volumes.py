#!/usr/bin/env python3
"""Makes the FAT and NTFS volumes that the reader tests read, with the real
tools (mkfs.fat and mtools, mkntfs and ntfs-3g), and writes beside each
volume what its files hold and where sleuthkit says they lie.

    make_volumes.py OUTPUT_DIR

For every volume NAME it writes NAME.img and a folder NAME.refs holding, for
each file written to it, KEY.data (the bytes written) and, for files whose
data lies in clusters of their own, KEY.runs: the sector runs where
independent readers place the file, one "start count" line per run in file
order: for NTFS the clusters that sleuthkit's istat lists, up to the file's
end; for FAT every sector of every cluster of the chain that mtools'
mshowfat follows, placed by sleuthkit's fsstat. KEY is the path, lower case, with every character other
than a-z, 0-9, '.', '-', '_' and the separator '/' written %XX. Damaged volumes are copies of a
sound one with a few bytes changed after their references were taken.
Needs root: ntfs-3g mounts through FUSE.
"""
import concurrent.futures
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile

OUT = os.path.abspath(sys.argv[1])
rand = random.Random(20240607)


def run(*args):
    return subprocess.run(args, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE).stdout


def random_bytes(n):
    return rand.getrandbits(8 * n).to_bytes(n, "little") if n else b""


def compressible_bytes(n):
    out = bytearray()
    while len(out) < n:
        out += bytes([rand.randrange(256)]) * rand.randrange(1, 30) + b"quorvex " * rand.randrange(0, 4)
    return bytes(out[:n])


def key_of(path):
    return "".join(c if re.match(r"[a-z0-9._/-]", c) else "%%%02X" % ord(c)
                   for c in path.lower().encode("utf-8").decode("latin-1"))


def image(name):
    return os.path.join(OUT, name + ".img")


def new_image(name, size):
    with open(image(name), "wb") as f:
        f.truncate(size)
    return image(name)


def copy_image(source, name):
    run("cp", "--sparse=always", image(source), image(name))
    return image(name)


def patch(path, offset, data):
    with open(path, "r+b") as f:
        f.seek(offset)
        f.write(data)


def read_at(path, offset, size):
    with open(path, "rb") as f:
        f.seek(offset)
        return f.read(size)


def runs_of(sectors):
    runs = []
    for s in sectors:
        if runs and runs[-1][0] + runs[-1][1] == s:
            runs[-1][1] += 1
        else:
            runs.append([s, 1])
    return runs


class Volume:
    """A volume image and the files written to it: path -> bytes."""

    def __init__(self, name):
        self.name = name
        self.img = image(name)
        self.files = {}

    def write_refs(self, sectors_of, listed):
        """Writes every file's bytes, and the runs of the files in `listed`
        as `sectors_of(path)` gives them."""
        folder = os.path.join(OUT, self.name + ".refs")
        os.makedirs(folder, exist_ok=True)
        for path, data in self.files.items():
            os.makedirs(os.path.dirname(os.path.join(folder, key_of(path))), exist_ok=True)
            with open(os.path.join(folder, key_of(path) + ".data"), "wb") as f:
                f.write(data)
        paths = [p for p in self.files if listed(p)]
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            for path, sectors in zip(paths, pool.map(sectors_of, paths)):
                with open(os.path.join(folder, key_of(path) + ".runs"), "w") as f:
                    f.writelines("%d %d\n" % (start, count) for start, count in runs_of(sectors))


# ---------------------------------------------------------------- FAT

def fat_geometry(img):
    b = read_at(img, 0, 64)
    reserved, root_entries, fat16 = (struct.unpack_from("<H", b, at)[0] for at in (14, 17, 22))
    fat_sectors = fat16 or struct.unpack_from("<I", b, 36)[0]
    root_start = reserved + b[16] * fat_sectors
    return {"reserved": reserved, "fats": b[16], "fat_sectors": fat_sectors, "root_start": root_start,
            "data": root_start + (root_entries * 32 + 511) // 512}


def fat_chain(img, path):
    """Clusters of a file or folder as mtools' mshowfat lists them."""
    out = run("mshowfat", "-i", img, "::" + path).decode()
    clusters = []
    for a, b in re.findall(r"<(\d+)(?:-(\d+))?>", out):
        clusters += range(int(a), int(b or a) + 1)
    return clusters


def set_fat16_entry(img, cluster, value):
    g = fat_geometry(img)
    for copy in range(g["fats"]):
        patch(img, (g["reserved"] + copy * g["fat_sectors"]) * 512 + 2 * cluster, struct.pack("<H", value))


def make_fat(name, size, fat_bits, spc, clusters=None):
    """A FAT volume; `clusters` sets the number of data clusters exactly."""
    img = new_image(name, size)
    if fat_bits == 32:
        run("mkfs.fat", "-F", "32", "-s", str(spc), "-f", "2", img)
    else:
        run("mkfs.fat", "-F", str(fat_bits), "-s", str(spc), "-R", "1", "-r", "512", "-f", "2", img)
    if clusters is not None:
        total = fat_geometry(img)["data"] + clusters * spc
        assert total < 65536
        patch(img, 19, struct.pack("<H", total))
        patch(img, 32, struct.pack("<I", 0))
        with open(img, "r+b") as f:
            f.truncate(total * 512)
    return Volume(name)


def mcopy(volume, path, data):
    with tempfile.NamedTemporaryFile() as f:
        f.write(data)
        f.flush()
        run("mcopy", "-i", volume.img, f.name, "::" + path)
    volume.files[path] = data


def fill_common_fat_tree(volume):
    """Short and long names, nested folders, a fragmented file."""
    img = volume.img
    mcopy(volume, "readme.txt", random_bytes(3000))
    mcopy(volume, "long-file-name-example.bin", random_bytes(6000))
    mcopy(volume, "MixedCase.Data", random_bytes(700))
    mcopy(volume, "exactly13.txt", random_bytes(1500))
    mcopy(volume, "a-name-of-26-characters.xy", random_bytes(2500))
    assert len("exactly13.txt") == 13 and len("a-name-of-26-characters.xy") == 26
    for folder in ("dir1", "dir1/dir2", "dir1/dir2/dir3"):
        run("mmd", "-i", img, "::" + folder)
    mcopy(volume, "dir1/dir2/dir3/nested.bin", random_bytes(9000))
    mcopy(volume, "empty.txt", b"")
    # Holes left by deleted files make the next file fragmented.
    for i in range(6):
        mcopy(volume, "gap%d.tmp" % i, random_bytes(1000 * (i + 1)))
    for i in (1, 3):
        run("mdel", "-i", img, "::gap%d.tmp" % i)
        del volume.files["gap%d.tmp" % i]
    if read_at(img, 82, 5) == b"FAT32":  # look for free clusters from the start
        patch(img, 512 + 492, struct.pack("<I", 2))
    mcopy(volume, "frag.bin", random_bytes(12000))
    assert len(runs_of(fat_chain(img, "frag.bin"))) >= 3, "frag.bin is not fragmented"
    mcopy(volume, "big.bin", random_bytes(40000))


# Files whose runs the tests compare: one of each kind of layout.
FAT_LISTED = ("readme.txt", "dir1/dir2/dir3/nested.bin", "frag.bin", "big.bin")


def fat_refs(volume, listed=FAT_LISTED):
    """Runs from the cluster chains as mtools follows them, placed where
    sleuthkit says the clusters begin."""
    layout = run("fsstat", "-f", "fat", volume.img).decode()
    cluster_area = int(re.search(r"Cluster Area: (\d+)", layout).group(1))
    per_cluster = int(re.search(r"Cluster Size: (\d+)", layout).group(1)) // 512

    def sectors_of(path):
        return [cluster_area + (c - 2) * per_cluster + s for c in fat_chain(volume.img, path) for s in range(per_cluster)]
    volume.write_refs(sectors_of, lambda path: path in listed)


def make_fat_volumes():
    # 4,084 data clusters are the most FAT12 can have: from 4,085 on the
    # volume is FAT16, as mkfs.fat, mtools, fsck.fat and sleuthkit read it.
    # The 4,086-cluster volume has 4 KB clusters.
    volumes = [make_fat("fat12_4084", 4100 * 512, 12, 1, 4084),
               make_fat("fat16_4085", 3 << 20, 16, 1, 4085),
               make_fat("fat16_4086", 24 << 20, 16, 8, 4086),
               # FAT32 needs 65,525 clusters for the tools to take it as FAT32.
               make_fat("fat32", 34 << 20, 32, 1)]
    for volume in volumes:
        fill_common_fat_tree(volume)
    # A fixed root directory with no free entry left.
    with tempfile.TemporaryDirectory() as d:
        names = [os.path.join(d, "r%03d.txt" % i) for i in range(600)]
        for name in names:
            open(name, "wb").close()
        subprocess.run(["mcopy", "-i", image("fat16_4086")] + names + ["::"], stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE)
    for volume in volumes:
        fat_refs(volume)

    # FAT32 with mirroring off: only the second copy is current.
    img = copy_image("fat32", "fat32_active_copy")
    g = fat_geometry(img)
    patch(img, 40, struct.pack("<H", 0x80 | 1))
    patch(img, g["reserved"] * 512 + 8, bytes(g["fat_sectors"] * 512 - 8))
    # FAT32 entries are 28 bits wide: the top four bits are not part of them.
    img = copy_image("fat32", "fat32_high_bits")
    g = fat_geometry(img)
    for cluster in fat_chain(image("fat32"), "frag.bin") + fat_chain(image("fat32"), "dir1"):
        for copy in range(g["fats"]):
            at = (g["reserved"] + copy * g["fat_sectors"]) * 512 + 4 * cluster
            patch(img, at, struct.pack("<I", struct.unpack("<I", read_at(img, at, 4))[0] | 0xF0000000))
    img = copy_image("fat32", "fat32_bad_active_copy")
    patch(img, 40, struct.pack("<H", 0x80 | 2))
    img = copy_image("fat12_4084", "fat_sector_1024")
    patch(img, 11, struct.pack("<H", 1024))

    # Damaged chains.
    volume = make_fat("fat_damaged", 3 << 20, 16, 1, 4086)
    img = volume.img
    run("mmd", "-i", img, "::loop")
    with tempfile.TemporaryDirectory() as d:
        # 46 entries and "." and ".." fill three 512-byte clusters: no
        # end-of-directory entry stops a search before the chain ends.
        names = [os.path.join(d, "file%02d.txt" % i) for i in range(46)]
        for name in names:
            open(name, "wb").write(b"x")
        run("mcopy", "-i", img, *names, "::loop")
    for name in ("zero.bin", "beyond.bin", "cyclic.bin", "badstart.bin", "long-name-with-bad-checksum.bin",
                 "short.bin", "long.bin"):
        mcopy(volume, name, random_bytes(3000))
    mcopy(volume, "revisit.bin", random_bytes(6000))
    fat_refs(volume, listed=())
    loop, zero, beyond, cyclic, short, revisit = (
        fat_chain(img, p) for p in ("loop", "zero.bin", "beyond.bin", "cyclic.bin", "short.bin", "revisit.bin"))
    assert len(loop) == 3 and len(revisit) == 12
    # The ninth cluster leads back to the fourth: the chain comes back to a
    # cluster it passed before the file's size is reached.
    set_fat16_entry(img, revisit[8], revisit[3])
    # A chain that ends after two of the file's six clusters.
    set_fat16_entry(img, short[1], 0xffff)
    set_fat16_entry(img, loop[-1], loop[0])
    set_fat16_entry(img, zero[0], 0)
    set_fat16_entry(img, beyond[0], 0xfff0)
    set_fat16_entry(img, cyclic[-1], cyclic[0])
    root_start = fat_geometry(img)["root_start"] * 512
    for i in range(512):
        entry = read_at(img, root_start + 32 * i, 32)
        if entry[:11] == b"BADSTARTBIN":
            patch(img, root_start + 32 * i + 26, struct.pack("<H", 1))
        # Its six clusters are more than a size of 1,000 bytes needs.
        if entry[:11] == b"LONG    BIN":
            patch(img, root_start + 32 * i + 28, struct.pack("<I", 1000))
        # The long-name entry holding the name's first characters gets a
        # checksum unlike its other entries'.
        if entry[11] == 0x0F and entry[0] == 0x01 and entry[1:11:2] == b"long-":
            patch(img, root_start + 32 * i + 13, bytes([entry[13] ^ 0x5A]))


# ---------------------------------------------------------------- NTFS

class NtfsMount:
    def __init__(self, volume):
        self.volume = volume
        self.dir = tempfile.mkdtemp(prefix="quorvex-ntfs-")

    def __enter__(self):
        run("ntfs-3g", "-o", "streams_interface=windows", self.volume.img, self.dir)
        return self

    def __exit__(self, *exc):
        subprocess.run(["umount", self.dir], check=False)
        os.rmdir(self.dir)

    def path(self, path):
        return os.path.join(self.dir, path)

    def write(self, path, data, keep=True):
        with open(self.path(path), "wb") as f:
            f.write(data)
        if keep:
            self.volume.files[path] = data


def make_ntfs(name, size, cluster):
    volume = Volume(name)
    new_image(name, size)
    run("mkntfs", "-F", "-Q", "-q", "-s", "512", "-c", str(cluster), "-L", name, volume.img)
    return volume


def fill_main_ntfs(m):
    m.write("hello.txt", b"hello from a small resident file\n")
    m.write("empty.bin", b"")
    m.write("plain.bin", random_bytes(100000))
    os.makedirs(m.path("dir/sub"))
    m.write("dir/sub/deep.bin", random_bytes(20000))
    m.write("MixedCase.Bin", random_bytes(10000))
    m.write("a-long-file-name.bin", random_bytes(9000))
    os.setxattr(m.path("a-long-file-name.bin"), "system.ntfs_dos_name", b"ALONGF~1.BIN")
    m.write("my file.bin", random_bytes(5000))
    m.write("\u20acuro.bin", random_bytes(5000))
    m.write("stream.txt", b"the unnamed stream\n")
    m.write("stream.txt:extra", random_bytes(20000))
    # Compressed: compressible units, units of random bytes (stored whole)
    # and units of zeros (left sparse).
    os.mkdir(m.path("comp"))
    os.setxattr(m.path("comp"), "system.ntfs_attrib_be", struct.pack(">I", 0x10 | 0x800))
    m.write("comp/packed.bin", compressible_bytes(70000) + random_bytes(70000) + bytes(70000) +
            compressible_bytes(33333))
    with open(m.path("sparse.bin"), "wb") as f:
        f.seek(100000)
        f.write(random_bytes(5000))
        f.seek(300000)
        f.write(random_bytes(3000))
    with open(m.path("sparse.bin"), "rb") as f:
        m.volume.files["sparse.bin"] = f.read()
    # A folder of many index blocks; deleting a third of its entries frees
    # some blocks, which keep their stale entries.
    os.mkdir(m.path("bigdir"))
    for i in range(300):
        m.write("bigdir/entry-%03d-with-a-longer-name.txt" % i, b"%d\n" % i)
    for i in range(100, 200):
        os.remove(m.path("bigdir/entry-%03d-with-a-longer-name.txt" % i))
        del m.volume.files["bigdir/entry-%03d-with-a-longer-name.txt" % i]
    # Entries made in no particular order fill index blocks nearly to their end.
    os.mkdir(m.path("fulldir"))
    order = list(range(600))
    random.Random(1).shuffle(order)  # an order that leaves several blocks full
    for i in order:
        m.write("fulldir/entry-%03d-with-a-longer-name.txt" % i, b"%d\n" % i)
    # 63 nested folders; a file in the 62nd is a path of 63 components.
    deep = ""
    for level in range(1, 64):
        deep += "d/"
        os.mkdir(m.path(deep))
        m.write(deep + "f.bin", random_bytes(2000 + level))


def fill_full_ntfs(m):
    """Fills the volume with 4 KB files and deletes half of them so that the
    free space lies in 4 KB holes; the files written next fill the holes."""
    # Compression units of 16 clusters are 8 KB here: a compressible unit,
    # one stored whole, one left sparse, a short last one.
    os.mkdir(m.path("comp"))
    os.setxattr(m.path("comp"), "system.ntfs_attrib_be", struct.pack(">I", 0x10 | 0x800))
    m.write("comp/small.bin", compressible_bytes(8192) + random_bytes(8192) + bytes(8192) + compressible_bytes(5000))
    os.mkdir(m.path("fill"))
    count = 0
    try:
        while True:
            m.write("fill/%04d" % count, b"\x55" * 4096, keep=False)
            count += 1
    except OSError:
        pass
    # ntfs-3g lays the files out in two interleaved zones: deleting two of
    # every four leaves a hole beside each file that stays.
    freed = 0
    for i in range(count):
        if i % 4 in (0, 1):
            os.remove(m.path("fill/%04d" % i))
            freed += 1
    m.write("three.bin", random_bytes(3 * 4096))
    m.write("frag.bin", random_bytes((freed - 8) * 4096))


def istat_attribute(img, inode, type_id):
    """Size and cluster runs of one attribute per istat; `type_id` is
    "type-id", or "type-" for the first attribute of that type."""
    text = run("istat", "-f", "ntfs", "-r", img, str(inode)).decode()
    size, runs, inside = 0, [], False
    for line in text.splitlines():
        if line.startswith("Type:"):
            wanted = "(%s" % type_id if type_id.endswith("-") else "(%s)" % type_id
            inside = wanted in line and not runs
            m = re.search(r"size: (\d+)", line)
            if inside and m:
                size = int(m.group(1))
        elif inside:
            m = re.match(r"\s+Starting address: (\d+), length: (\d+)", line)
            if m:
                runs.append((int(m.group(1)), int(m.group(2))))
    return size, runs, text


def inode_of(img, path):
    return int(run("ifind", "-f", "ntfs", "-n", path, img).decode().split("-")[0])


def ntfs_refs(volume, listed):
    img = volume.img
    cluster = int(re.search(r"Cluster Size: (\d+)", run("fsstat", "-f", "ntfs", img).decode()).group(1))
    addresses = {}
    for line in run("fls", "-f", "ntfs", "-r", "-p", "-F", img).decode("utf-8").splitlines():
        m = re.match(r"r/r (\d+)-(\d+-\d+):\t(.*)$", line)
        if m:
            addresses[m.group(3).lower()] = (m.group(1), m.group(2))

    def sectors_of(path):
        size, runs, _ = istat_attribute(img, *addresses[path.lower()])
        sectors = []
        for start, length in runs:
            sectors += range(start * cluster // 512, (start + length) * cluster // 512)
        return sectors[: (size + 511) // 512]
    volume.write_refs(sectors_of, listed)


def mft_record_offset(img, number):
    _, runs, _ = istat_attribute(img, 0, "128-")
    b = read_at(img, 0, 512)
    cluster = struct.unpack_from("<H", b, 11)[0] * b[13]
    offset = number * 1024
    for start, length in runs:
        if offset < length * cluster:
            return start * cluster + offset
        offset -= length * cluster
    raise RuntimeError("record %d lies outside $MFT" % number)


def attribute_offsets(img, record):
    """(type, offset in the record) of each attribute of a record."""
    r = read_at(img, record, 1024)
    p = struct.unpack_from("<H", r, 20)[0]
    while True:
        t, length = struct.unpack_from("<II", r, p)
        if t == 0xFFFFFFFF or length == 0:
            return
        yield t, p
        p += length


def blocks_filled_past(img, folder, margin):
    """How many index blocks of a folder hold entries that reach into the
    last `margin` bytes of the block."""
    data = run("icat", "-f", "ntfs", img, "%d-160" % inode_of(img, folder))
    count = 0
    for at in range(0, len(data), 4096):
        block = bytearray(data[at:at + 4096])
        if block[:4] != b"INDX":
            continue
        usa, usa_count = struct.unpack_from("<HH", block, 4)
        for k in range(1, usa_count):
            block[k * 512 - 2:k * 512] = block[usa + 2 * k:usa + 2 * k + 2]
        first, used = struct.unpack_from("<II", block, 24)
        p = 24 + first
        while p < 24 + used:
            length, flags = struct.unpack_from("<H", block, p + 8)[0], struct.unpack_from("<H", block, p + 12)[0]
            if flags & 2 or length == 0:
                break
            p += length
        count += p > 4096 - margin
    return count


def break_update_sequence(img, block):
    """Makes the last two bytes of the block's first sector differ from its
    update sequence number."""
    patch(img, block + 510, bytes([read_at(img, block + 510, 1)[0] ^ 0xFF]))


def make_ntfs_volumes():
    volume = make_ntfs("ntfs", 12 << 20, 4096)
    with NtfsMount(volume) as m:
        fill_main_ntfs(m)
    plain = ("plain.bin", "dir/sub/deep.bin", "mixedcase.bin", "a-long-file-name.bin", "my file.bin",
             "\u20acuro.bin", "stream.txt:extra")
    ntfs_refs(volume, lambda path: path.lower() in plain)
    blocks = run("icat", "-f", "ntfs", volume.img, "%d-160" % inode_of(volume.img, "bigdir"))
    assert "entry-150".encode("utf-16-le") in blocks, "no stale entry left in bigdir's index blocks"
    assert blocks_filled_past(volume.img, "fulldir", 82) > 0, "no index block of fulldir is nearly full"

    volume = make_ntfs("ntfs_full", 4 << 20, 512)
    with NtfsMount(volume) as m:
        fill_full_ntfs(m)
    img = volume.img
    _, _, text = istat_attribute(img, inode_of(img, "frag.bin"), "128-")
    assert "$ATTRIBUTE_LIST" in text, "frag.bin has no attribute list"
    _, runs, _ = istat_attribute(img, inode_of(img, "three.bin"), "128-")
    assert len(runs) >= 2, "three.bin is not fragmented"
    ntfs_refs(volume, lambda path: path in ("three.bin", "frag.bin"))

    # Damage: a file record and an index block whose update sequence does
    # not match, and a stream marked encrypted.
    img = copy_image("ntfs", "ntfs_damaged")
    break_update_sequence(img, mft_record_offset(img, inode_of(img, "plain.bin")))
    _, runs, text = istat_attribute(img, inode_of(img, "bigdir"), "160-")
    assert runs, "bigdir has no index allocation:\n" + text
    break_update_sequence(img, runs[0][0] * 4096)
    record = mft_record_offset(img, inode_of(img, "dir/sub/deep.bin"))
    for t, p in attribute_offsets(img, record):
        if t == 0x80:
            flags = struct.unpack("<H", read_at(img, record + p + 12, 2))[0]
            patch(img, record + p + 12, struct.pack("<H", flags | 0x4000))

    # A $DATA attribute whose record length is 0, and one whose run list
    # holds a single run of 2^40 clusters.
    record = mft_record_offset(img, inode_of(img, "my file.bin"))
    data = [p for t, p in attribute_offsets(img, record) if t == 0x80]
    patch(img, record + data[0] + 4, struct.pack("<I", 0))
    record = mft_record_offset(img, inode_of(img, "MixedCase.Bin"))
    data = [p for t, p in attribute_offsets(img, record) if t == 0x80]
    assert read_at(img, record + data[0] + 8, 1) == b"\x01", "MixedCase.Bin is resident"
    pairs = record + data[0] + struct.unpack("<H", read_at(img, record + data[0] + 32, 2))[0]
    patch(img, pairs, b"\x06\x00\x00\x00\x00\x00\x01\x00")
    # A run that starts 8,388,607 clusters in, past the volume's end.
    record = mft_record_offset(img, inode_of(img, "a-long-file-name.bin"))
    data = [p for t, p in attribute_offsets(img, record) if t == 0x80]
    pairs = record + data[0] + struct.unpack("<H", read_at(img, record + data[0] + 32, 2))[0]
    patch(img, pairs, b"\x31\x03\xff\xff\x7f\x00")

    # An index entry (of the folder "dir", in its index root) whose length
    # runs past the end of its node.
    img = copy_image("ntfs", "ntfs_bad_index")
    record = mft_record_offset(img, inode_of(img, "dir"))
    root = [p for t, p in attribute_offsets(img, record) if t == 0x90][0]
    value = record + root + struct.unpack("<H", read_at(img, record + root + 20, 2))[0]
    first = value + 16 + struct.unpack("<I", read_at(img, value + 16, 4))[0]
    patch(img, first + 8, struct.pack("<H", 0x0FF0))

    img = copy_image("ntfs", "ntfs_4k_records")
    patch(img, 64, bytes([0xF4]))



# ---------------------------------------------------------------- names

# Files whose names differ only by a blank, an underscore, case, or a
# character outside ASCII, in the folder "names" of each names volume.
# NTFS (ntfs-3g, POSIX names) also holds "A.IMG" beside "a.img".
COMMON_NAMES = ("x", "x y.img", "x_y.img", "a.img", "\u4e61.img", "Mixed Case Long Name.IMG",
                "\u4e2d\u6587\u76ee\u5f55/\u6587\u4ef6.img", "\u00e9t\u00e9 \u00e0.img")
# 8.3 names holding GB2312 bytes (code page 936), written into entries that
# mtools made with the ASCII stand-in names: 乡A (CF E7 41), 濉B, whose first
# byte E5 is kept as 05, and 你好 (C4 E3 BA C3).
GB_SHORT_NAMES = (("GB1.IMG", "\u4e61A.IMG", b"\xcf\xe7A     IMG"),
                  ("GB2.IMG", "\u6fc9B.IMG", b"\x05\xa1B     IMG"),
                  ("GB3.TXT", "\u4f60\u597d.TXT", b"\xc4\xe3\xba\xc3    TXT"))
UTF8 = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")


def run_utf8(*args):
    return subprocess.run(args, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=UTF8).stdout


def fls_inodes(img, kind):
    """Path -> inode of every file and folder, as sleuthkit's fls names them."""
    inodes = {}
    for line in run_utf8("fls", "-f", kind, "-r", "-p", img).decode("utf-8").splitlines():
        m = re.match(r"[-rd]/[-rd] \*? ?(\d+)(?:-\d+-\d+)?:\t(.*)$", line)
        if m:
            inodes[m.group(2)] = int(m.group(1))
    return inodes


def fat_file_sectors(img, inode):
    """Size and sectors of a FAT file per istat."""
    text = run("istat", "-f", "fat", img, str(inode)).decode()
    size = int(re.search(r"^Size: (\d+)", text, re.M).group(1))
    sectors = [int(s) for s in text.split("Sectors:", 1)[1].split() if s != "0"]
    return size, sectors[: (size + 511) // 512]


def ntfs_file_sectors(img, inode):
    size, runs, _ = istat_attribute(img, inode, "128-")
    cluster = int(re.search(r"Cluster Size: (\d+)", run("fsstat", "-f", "ntfs", img).decode()).group(1))
    sectors = []
    for start, length in runs:
        sectors += range(start * cluster // 512, (start + length) * cluster // 512)
    return size, sectors[: (size + 511) // 512]


def write_names(volume, entries):
    """NAME.names: one line per file, "path<TAB>size<TAB>start+count,...",
    the runs that sleuthkit gives for the file's inode."""
    with open(os.path.join(OUT, volume.name + ".names"), "w", encoding="utf-8") as f:
        for path, (size, sectors) in entries:
            runs = ",".join("%d+%d" % (s, c) for s, c in runs_of(sectors))
            f.write("%s\t%d\t%s\n" % (path, size, runs))


def make_fat_names(name, size, bits, spc):
    volume = make_fat(name, size, bits, spc)
    img = volume.img
    run_utf8("mmd", "-i", img, "::names", "::names/\u4e2d\u6587\u76ee\u5f55")
    for i, path in enumerate(COMMON_NAMES + tuple(stand_in for stand_in, _, _ in GB_SHORT_NAMES)):
        with tempfile.NamedTemporaryFile() as f:
            f.write(random_bytes(2000 + 1700 * i))
            f.flush()
            run_utf8("mcopy", "-i", img, f.name, "::names/" + path)
    inodes = fls_inodes(img, "fat")
    entries = [("names/" + p, fat_file_sectors(img, inodes["names/" + p])) for p in COMMON_NAMES]
    # The 8.3 entries get their GB2312 names in place.
    folder = fat_file_sectors(img, inodes["names"])[1]
    for stand_in, real, raw in GB_SHORT_NAMES:
        old = stand_in.split(".")[0].ljust(8).encode() + stand_in.split(".")[1].encode()
        at = next(s * 512 + k for s in folder for k in range(0, 512, 32) if read_at(img, s * 512 + k, 11) == old)
        patch(img, at, raw)
        entries.append(("names/" + real, fat_file_sectors(img, inodes["names/" + stand_in])))
    # sleuthkit shows each byte above 0x7F as '^': the entries are where they were.
    shown = fls_inodes(img, "fat")
    for stand_in, real, raw in GB_SHORT_NAMES:
        expect = "names/" + "".join("^" if b > 0x7F or b == 5 else chr(b) for b in raw[:8]).rstrip() + "." + \
            raw[8:].decode().rstrip()
        assert shown.get(expect) == inodes["names/" + stand_in], (expect, shown)
    write_names(volume, entries)


def make_ntfs_names():
    volume = make_ntfs("names_ntfs", 8 << 20, 4096)
    with NtfsMount(volume) as m:
        os.makedirs(m.path("names/\u4e2d\u6587\u76ee\u5f55"))
        for i, path in enumerate(COMMON_NAMES + ("A.IMG",)):
            m.write("names/" + path, random_bytes(2000 + 1700 * i), keep=False)
        # A file whose valid data ends before its size: its initialized
        # size is lowered below.
        m.write("valid.bin", random_bytes(20000), keep=False)
    img = volume.img
    inodes = fls_inodes(img, "ntfs")
    assert "names/a.img" in inodes and "names/A.IMG" in inodes and inodes["names/a.img"] != inodes["names/A.IMG"]
    write_names(volume, [("names/" + p, ntfs_file_sectors(img, inodes["names/" + p]))
                         for p in COMMON_NAMES + ("A.IMG",)])
    record = mft_record_offset(img, inodes["valid.bin"])
    for t, p in attribute_offsets(img, record):
        if t == 0x80:
            assert read_at(img, record + p + 8, 1) == b"\x01", "valid.bin's data is resident"
            patch(img, record + p + 56, struct.pack("<Q", 5000))
    assert "init_size: 5000" in run("istat", "-f", "ntfs", img, str(inodes["valid.bin"])).decode()


def make_fat_duplicate():
    """A copy of names_fat16 whose 8.3 entry 你好.TXT is made a second
    "A.IMG" (no case flags) beside "a.img" (shown in lower case): two
    entries that match some names only without case."""
    img = copy_image("names_fat16", "names_fat16_twice")
    folder = fat_file_sectors(img, fls_inodes(img, "fat")["names"])[1]
    at = next(s * 512 + k for s in folder for k in range(0, 512, 32)
              if read_at(img, s * 512 + k, 11) == GB_SHORT_NAMES[2][2])
    patch(img, at, b"A       IMG\x20\x00")


def make_names_volumes():
    make_fat_names("names_fat16", 16 << 20, 16, 4)
    make_fat_duplicate()
    make_fat_names("names_fat32", 34 << 20, 32, 1)
    make_ntfs_names()

def main():
    if os.path.isdir(OUT):
        shutil.rmtree(OUT)
    os.makedirs(OUT)
    make_fat_volumes()
    make_ntfs_volumes()
    make_names_volumes()
    open(os.path.join(OUT, "ready"), "w").close()


if __name__ == "__main__":
    main()
