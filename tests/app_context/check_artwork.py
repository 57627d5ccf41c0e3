#!/usr/bin/env python3
"""Checks the drawn artwork against what the program and its package expect of it.

usage: check_artwork.py ICONS_DIR BACKGROUND_PNG
"""
import struct
import sys
import unittest
from io import BytesIO

from PIL import Image

ICONS_DIR, BACKGROUND = sys.argv[1], sys.argv[2]


def read(name):
    with open(f"{ICONS_DIR}/{name}", "rb") as f:
        return f.read()


class Artwork(unittest.TestCase):
    def test_pngs_are_rgba_of_their_size(self):
        for name, size in [("32x32.png", 32), ("128x128.png", 128), ("128x128@2x.png", 256)]:
            with self.subTest(name=name):
                image = Image.open(BytesIO(read(name)))
                self.assertEqual((image.format, image.mode, image.size), ("PNG", "RGBA", (size, size)))

    def test_window_icon_is_the_decoded_32x32_png(self):
        decoded = Image.open(BytesIO(read("32x32.png"))).convert("RGBA").tobytes()
        self.assertEqual(read("window_icon.rgba"), decoded)
        self.assertEqual(len(decoded), 4096)

    def test_ico_holds_six_rgba_pngs_32_first(self):
        data = read("icon.ico")
        reserved, kind, count = struct.unpack_from("<HHH", data, 0)
        self.assertEqual((reserved, kind, count), (0, 1, 6))
        sizes = []
        for i in range(count):
            w, h, _colours, _res, planes, bits, length, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
            blob = data[offset : offset + length]
            self.assertEqual(len(blob), length)
            self.assertTrue(blob.startswith(b"\x89PNG\r\n\x1a\n"))
            image = Image.open(BytesIO(blob))
            self.assertEqual(image.mode, "RGBA")
            self.assertEqual(image.size, (w or 256, h or 256))
            self.assertEqual((planes, bits), (1, 32))
            sizes.append(image.size[0])
        self.assertEqual(sizes, [32, 16, 24, 48, 64, 256])

    def test_icns_opens(self):
        image = Image.open(BytesIO(read("icon.icns")))
        self.assertEqual(image.format, "ICNS")

    def test_background_is_2816_by_1536_rgba(self):
        image = Image.open(BACKGROUND)
        self.assertEqual((image.format, image.mode, image.size), ("PNG", "RGBA", (2816, 1536)))
        # Dark overall, but lit: neither a blank nor a bright picture.
        grey = image.convert("L").resize((88, 48))
        mean = sum(grey.getdata()) / (88 * 48)
        self.assertGreater(mean, 4)
        self.assertLess(mean, 80)
        self.assertEqual(image.getextrema()[3], (255, 255))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
