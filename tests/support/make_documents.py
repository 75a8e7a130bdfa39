#!/usr/bin/env python3
"""Makes the picture and package fixtures of the document viewer tests in a folder, with Pillow and Python's
zipfile: a two-frame GIF, a three-page TIFF, a JPEG whose EXIF orientation turns it, a PNG whose header
claims 30,000 x 30,000 pixels, and Apple-style packages (zip) with and without their previews.

Usage: make_documents.py FOLDER PREVIEW_PDF   (PREVIEW_PDF: a PDF to put in a package as its preview)
"""
import io
import struct
import sys
import zipfile
import zlib

from PIL import Image


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def huge_png():
    """A valid PNG signature and header for 30,000 x 30,000 RGBA pixels, with one short data chunk."""
    header = struct.pack(">IIBBBBB", 30000, 30000, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"\x00" * 64))
            + chunk(b"IEND", b""))


def jpeg_bytes(size, colour):
    out = io.BytesIO()
    Image.new("RGB", size, colour).save(out, "JPEG")
    return out.getvalue()


def main(folder, preview_pdf):
    frames = [Image.new("P", (40, 30), i) for i in (1, 2)]
    for i, f in enumerate(frames):
        f.putpalette([0, 0, 0, 255, 0, 0, 0, 0, 255] + [0] * (256 * 3 - 9))
    frames[0].save(folder + "/two.gif", save_all=True, append_images=frames[1:], duration=100, loop=0)

    pages = [Image.new("RGB", (50 + 10 * i, 20), (80 * i, 0, 0)) for i in range(3)]
    pages[0].save(folder + "/pages.tiff", save_all=True, append_images=pages[1:])

    # 60 wide, 20 tall as stored; orientation 6 turns it to 20 x 60.
    exif = Image.Exif()
    exif[0x0112] = 6
    Image.new("RGB", (60, 20), (0, 128, 0)).save(folder + "/rotated.jpg", "JPEG", exif=exif.tobytes())

    with open(folder + "/huge.png", "wb") as f:
        f.write(huge_png())

    with open(preview_pdf, "rb") as f:
        pdf = f.read()
    with zipfile.ZipFile(folder + "/with-pdf.pages", "w") as z:
        z.writestr("QuickLook/Preview.pdf", pdf)
        z.writestr("preview.jpg", jpeg_bytes((30, 40), (0, 0, 255)))
    with zipfile.ZipFile(folder + "/with-jpg.key", "w") as z:
        z.writestr("preview.jpg", jpeg_bytes((30, 40), (0, 0, 255)))
        z.writestr("Index/Document.iwa", b"\x00" * 16)
    with zipfile.ZipFile(folder + "/with-thumbnail.numbers", "w") as z:
        z.writestr("QuickLook/Thumbnail.jpg", jpeg_bytes((24, 24), (255, 0, 0)))
    with zipfile.ZipFile(folder + "/bare.pages", "w") as z:
        z.writestr("Index/Document.iwa", b"\x00" * 16)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
