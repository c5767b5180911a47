#!/usr/bin/env python3
"""stamp-chm.py CHM SECONDS: sets the two times a compiled help file holds.

chmcmd writes the time of day of its run, in milliseconds, into the file's
ITSF header (a big-endian word at 0x10) and into the #SYSTEM file (its
entry 10, little-endian), so two builds of the same pages differ. Both are
set to the time of day of SECONDS since 1970 (UTC): the commit's date in a
release, 0 (midnight) where the build names none. Exit 1, with a line on
standard error, when the file is not laid out as that expects: the build
must not ship a help file it could not stamp.
"""
import struct
import sys

ITSF_TIME_AT = 0x10
SYSTEM_TIME_CODE = 10


class Malformed(Exception):
    pass


# encint(data, at) -> (value, next place): the directory's variable-length
# numbers, 7 bits a byte from the most significant, the top bit on in every
# byte but the last.
def encint(data, at):
    value = 0
    while True:
        if at >= len(data):
            raise Malformed("a directory number runs past its chunk")
        byte = data[at]
        at += 1
        value = (value << 7) | (byte & 0x7F)
        if byte < 0x80:
            return value, at


# directory_entry(data, name) -> (section, offset, length) of the file
# named `name` in the listing chunks (PMGL) of the directory.
def directory_entry(data, name):
    if data[:4] != b"ITSF" or struct.unpack_from("<I", data, 4)[0] != 3:
        raise Malformed("not an ITSF version 3 file")
    directory = struct.unpack_from("<Q", data, 0x48)[0]
    if data[directory:directory + 4] != b"ITSP":
        raise Malformed("no ITSP directory header")
    header_length, = struct.unpack_from("<I", data, directory + 8)
    chunk_size, = struct.unpack_from("<I", data, directory + 0x10)
    chunks, = struct.unpack_from("<I", data, directory + 0x2C)
    wanted = name.encode("utf-8")
    for index in range(chunks):
        start = directory + header_length + index * chunk_size
        chunk = data[start:start + chunk_size]
        if chunk[:4] != b"PMGL":
            continue  # an index chunk (PMGI): the listing chunks hold every name
        free, = struct.unpack_from("<I", chunk, 4)
        at, end = 0x14, chunk_size - free
        while at < end:
            length, at = encint(chunk, at)
            entry_name = chunk[at:at + length]
            at += length
            section, at = encint(chunk, at)
            offset, at = encint(chunk, at)
            size, at = encint(chunk, at)
            if entry_name == wanted:
                return section, offset, size
    raise Malformed(f"no {name} in the directory")


# system_time_place(data) -> the file offset of entry 10's word in #SYSTEM.
def system_time_place(data):
    section, offset, size = directory_entry(data, "/#SYSTEM")
    if section != 0:
        raise Malformed("#SYSTEM is not in the uncompressed section")
    content = struct.unpack_from("<Q", data, 0x58)[0]
    start = content + offset
    at, end = start + 4, start + size  # after the #SYSTEM version word
    while at + 4 <= end:
        code, length = struct.unpack_from("<HH", data, at)
        if code == SYSTEM_TIME_CODE:
            if length != 4:
                raise Malformed(f"#SYSTEM entry 10 is {length} bytes, not 4")
            return at + 4
        at += 4 + length
    raise Malformed("#SYSTEM has no entry 10 (time)")


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: stamp-chm.py CHM SECONDS\n")
        return 2
    path, seconds = argv[1], int(argv[2])
    data = bytearray(open(path, "rb").read())
    try:
        place = system_time_place(data)
    except (Malformed, struct.error) as fault:
        sys.stderr.write(f"stamp-chm: {path}: {fault}\n")
        return 1
    milliseconds = (seconds % 86400) * 1000
    struct.pack_into(">I", data, ITSF_TIME_AT, milliseconds)
    struct.pack_into("<I", data, place, milliseconds)
    with open(path, "wb") as out:
        out.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
