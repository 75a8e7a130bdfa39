#!/usr/bin/env python3
"""Makes the comic fixtures of the comic reader tests from page pictures the test has drawn.

Usage: make_comics.py PAGES OUT
  PAGES holds page1.png ... page12.png; OUT receives
    comic.cbz   the twelve pages, flat
    book.cbr    the twelve pages under book/ (a stored RAR 4 archive)
    one.cbz     page1.png alone
    junk.cbz    page1.png, page2.png, "._page1.png" (a resource fork), notes.txt, .hidden.png (text) and
                page3.png cut short after its header (it probes as a picture but does not decode)
    empty.cbz   notes.txt only
"""
import os
import sys
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_archives import rar_archive, rar_member  # noqa: E402

# An AppleDouble header, as resource forks begin.
RESOURCE_FORK = b"\x00\x05\x16\x07\x00\x02\x00\x00Mac OS X        " + b"\x00" * 64


def main():
    pages, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    page = {}
    for n in range(1, 13):
        with open(os.path.join(pages, "page%d.png" % n), "rb") as f:
            page[n] = f.read()

    def write_zip(name, entries):
        with zipfile.ZipFile(os.path.join(out, name), "w") as z:
            for member, data in entries:
                z.writestr(member, data)

    write_zip("comic.cbz", [("page%d.png" % n, page[n]) for n in range(1, 13)])
    with open(os.path.join(out, "book.cbr"), "wb") as f:
        f.write(rar_archive([rar_member("book", b"", directory=True)] +
                            [rar_member("book/page%d.png" % n, page[n]) for n in range(1, 13)]))
    write_zip("one.cbz", [("page1.png", page[1])])
    write_zip("junk.cbz", [("page1.png", page[1]), ("page2.png", page[2]), ("._page1.png", RESOURCE_FORK),
                           ("notes.txt", b"read me\n"), (".hidden.png", b"not a picture\n"),
                           ("page3.png", page[3][: len(page[3]) // 2])])
    write_zip("empty.cbz", [("notes.txt", b"no pictures here\n")])


if __name__ == "__main__":
    main()
