#!/usr/bin/env python3
"""Makes the archive fixtures of the archive tests in a folder: zips and tars with Python's own modules, and
stored (uncompressed) RAR 4 archives with a small writer of the RAR 4 block layout.

Usage: make_archives.py FOLDER            the fixtures of the archive tests
       make_archives.py --evil FOLDER JSON  malicious archives evil-N.KIND, one per row of the JSON list
"""
import io
import os
import stat
import struct
import sys
import tarfile
import zipfile
import zlib

# RAR 4 ----------------------------------------------------------------------------------------------------

RAR_MARKER = b"Rar!\x1a\x07\x00"


def _rar_block(kind, flags, body, bad_crc=False):
    """A block: CRC16 (low half of the CRC-32 of everything after it), type, flags, size, body."""
    head = struct.pack("<BHH", kind, flags, 7 + len(body)) + body
    crc = (zlib.crc32(head) & 0xFFFF) ^ (0x5A5A if bad_crc else 0)
    return struct.pack("<H", crc) + head


def rar_member(name, data, crc=None, directory=False, mode=0o644, link=None):
    """A stored member; crc=... gives a wrong data CRC, which also spoils the header's own CRC."""
    """A file header (0x74) stored with method 0x30, host OS Unix, followed by the data."""
    if link is not None:
        data = link.encode()
        mode = stat.S_IFLNK | 0o777
    elif directory:
        data = b""
        mode = stat.S_IFDIR | 0o755
    else:
        mode = stat.S_IFREG | mode
    raw_name = name.encode("utf-8")
    flags = 0x8000  # data follows the header
    if directory:
        flags |= 0x00E0
    if any(b >= 0x80 for b in raw_name):
        flags |= 0x0200  # the name is UTF-8 ... stored as "name\0" with no encoded part
        raw_name = raw_name + b"\x00"
    if crc is None:
        crc = zlib.crc32(data) & 0xFFFFFFFF
    body = struct.pack("<IIBIIBBHI", len(data), len(data), 3, crc, 0x21000000, 20, 0x30, len(raw_name), mode)
    return _rar_block(0x74, flags, body + raw_name, bad_crc=crc != zlib.crc32(data) & 0xFFFFFFFF) + data


def rar_archive(members):
    main = _rar_block(0x73, 0, b"\x00" * 6)
    end = _rar_block(0x7B, 0x4000, b"")
    return RAR_MARKER + main + b"".join(members) + end


# Fixtures -------------------------------------------------------------------------------------------------


def _zip(path, entries):
    with zipfile.ZipFile(path, "w") as z:
        for name, data in entries:
            z.writestr(name, data)


def _tar_bytes(build, mode="w"):
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode=mode, format=tarfile.GNU_FORMAT) as t:
        build(t)
    return buf.getvalue()


def _add(t, name, data=b"", kind=tarfile.REGTYPE, mode=0o644, link=""):
    info = tarfile.TarInfo(name)
    info.type = kind
    info.mode = mode
    info.linkname = link
    info.size = len(data) if kind == tarfile.REGTYPE else 0
    t.addfile(info, io.BytesIO(data) if kind == tarfile.REGTYPE else None)


def make(folder):
    os.makedirs(folder, exist_ok=True)
    p = lambda name: os.path.join(folder, name)

    _zip(p("photos.zip"), [("2012/a.jpg", b"photo 2012"), ("2013/a.jpg", b"photo 2013")])
    _zip(p("NOTES.ZIP"), [("notes/todo.txt", b"todo")])
    with open(p("notzip.zip"), "wb") as f:
        f.write(b"this is not a zip archive\n" * 10)
    # A zip cut short inside its second member: the first is whole.
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_STORED) as z:
        z.writestr("first.txt", b"1" * 1000)
        z.writestr("second.bin", os.urandom(20000))
    with open(p("cut.zip"), "wb") as f:
        f.write(buf.getvalue()[:10000])
    _zip(p("empty.zip"), [])

    def data_tar(t):
        _add(t, "data/", kind=tarfile.DIRTYPE, mode=0o755)
        _add(t, "data/one.txt", b"one")
        _add(t, "two.txt", b"two")

    with open(p("data.tar"), "wb") as f:
        f.write(_tar_bytes(data_tar))
    with open(p("backup.tar.gz"), "wb") as f:
        f.write(_tar_bytes(data_tar, "w:gz"))
    with open(p("x.tar.bz2"), "wb") as f:
        f.write(_tar_bytes(data_tar, "w:bz2"))

    # A gzip-compressed tar cut short inside its third member: the first two are whole.
    def three(t):
        _add(t, "first.txt", b"1" * 1000)
        _add(t, "second.txt", b"2" * 1000)
        _add(t, "third.bin", os.urandom(200000))

    whole = _tar_bytes(three, "w:gz")
    with open(p("truncated.tgz"), "wb") as f:
        f.write(whole[: len(whole) - 60000])
    import gzip

    with open(p("plain.gz"), "wb") as f:
        f.write(gzip.compress(b"just some text, no tar inside\n" * 50))
    with open(p("three.tar"), "wb") as f:
        f.write(_tar_bytes(lambda t: [_add(t, n, b"x") for n in ("a", "b", "c")]))
    with open(p("unicode.tar"), "wb") as f:
        f.write(_tar_bytes(lambda t: _add(t, "é/ü.txt", b"umlaut")))
    with open(p("big.tar"), "wb") as f:
        f.write(_tar_bytes(lambda t: [_add(t, "big1", b"b" * 3000), _add(t, "big2", b"b" * 3000)]))

    with open(p("book.rar"), "wb") as f:
        f.write(rar_archive([rar_member("book", b"", directory=True), rar_member("book/page1.txt", b"page one"),
                             rar_member("book/page2.txt", b"page two")]))
    with open(p("badcrc.rar"), "wb") as f:
        f.write(rar_archive([rar_member("first.txt", b"first"), rar_member("second.txt", b"second", crc=1234),
                             rar_member("third.txt", b"third")]))
    with open(p("notrar.rar"), "wb") as f:
        f.write(b"not a rar\n" * 20)


def make_malicious(folder, index, row):
    """One malicious archive for a table row, "evil-INDEX.KIND"."""
    os.makedirs(folder, exist_ok=True)
    kind, names = row
    path = os.path.join(folder, "evil-%d.%s" % (index, kind))
    if kind == "tar":
        def build(t):
            for entry in names:
                name, what = entry[0], entry[1]
                if what == "file":
                    _add(t, name, b"evil", mode=entry[2] if len(entry) > 2 else 0o644)
                elif what == "symlink":
                    _add(t, name, kind=tarfile.SYMTYPE, link=entry[2])
                elif what == "hardlink":
                    _add(t, name, kind=tarfile.LNKTYPE, link=entry[2])
                elif what == "chr":
                    _add(t, name, kind=tarfile.CHRTYPE)
                elif what == "fifo":
                    _add(t, name, kind=tarfile.FIFOTYPE)
        with open(path, "wb") as f:
            f.write(_tar_bytes(build))
    elif kind == "zip":
        with zipfile.ZipFile(path, "w") as z:
            for entry in names:
                name, what = entry[0], entry[1]
                info = zipfile.ZipInfo(name)
                if what == "symlink":
                    info.create_system = 3
                    info.external_attr = (stat.S_IFLNK | 0o777) << 16
                    z.writestr(info, entry[2])
                else:
                    info.create_system = 3
                    info.external_attr = (stat.S_IFREG | 0o644) << 16
                    z.writestr(info, b"evil")
    else:
        members = []
        for entry in names:
            name, what = entry[0], entry[1]
            if what == "symlink":
                members.append(rar_member(name, b"", link=entry[2]))
            else:
                members.append(rar_member(name, b"evil"))
        with open(path, "wb") as f:
            f.write(rar_archive(members))


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "--evil":
        # --evil FOLDER JSON: a list of rows [kind, [[name, what, (link target or mode)], ...]].
        import json
        for i, row in enumerate(json.loads(sys.argv[3])):
            make_malicious(sys.argv[2], i, row)
    else:
        make(sys.argv[1])
