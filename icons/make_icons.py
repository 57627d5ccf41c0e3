#!/usr/bin/env python3
"""Draws the launcher's icon and writes every file the program and its package need.

usage: make_icons.py icons OUT_DIR
       make_icons.py svg OUT_FILE

"icons" writes into OUT_DIR: 32x32.png, 128x128.png, 128x128@2x.png, icon.icns, icon.ico (PNG images of 32, 16,
24, 48, 64 and 256 pixels, in that order) and window_icon.rgba (the 32x32 PNG decoded: 4,096 bytes of RGBA, rows
from the top). "svg" writes the same mark as a vector image for the page.
"""
import io
import os
import struct
import sys

from PIL import Image, ImageDraw, ImageFilter

MASTER = 1024
AMBER_LIGHT = (245, 196, 122)
AMBER = (242, 175, 78)
AMBER_DARK = (201, 138, 46)
TILE_TOP = (28, 24, 22)
TILE_BOTTOM = (10, 10, 12)
ICO_SIZES = (32, 16, 24, 48, 64, 256)


def vertical_gradient(size, top, bottom):
    column = Image.new("RGB", (1, 256))
    for y in range(256):
        t = y / 255
        column.putpixel((0, y), tuple(round(a + (b - a) * t) for a, b in zip(top, bottom)))
    return column.resize(size, Image.BICUBIC)


def peak_polygon(scale):
    # A mountain of two peaks over a rising sun: the mark of the launcher.
    pts = [(0.17, 0.74), (0.42, 0.33), (0.53, 0.49), (0.63, 0.38), (0.83, 0.74)]
    return [(x * scale, y * scale) for x, y in pts]


def draw_master():
    size = (MASTER, MASTER)
    tile_mask = Image.new("L", size, 0)
    ImageDraw.Draw(tile_mask).rounded_rectangle((40, 40, MASTER - 40, MASTER - 40), radius=220, fill=255)
    icon = Image.new("RGBA", size, (0, 0, 0, 0))
    icon.paste(vertical_gradient(size, TILE_TOP, TILE_BOTTOM), (0, 0), tile_mask)

    glow = Image.new("L", size, 0)
    ImageDraw.Draw(glow).ellipse((250, 300, 774, 824), fill=170)
    glow = glow.filter(ImageFilter.GaussianBlur(110))
    glow = Image.composite(glow, Image.new("L", size, 0), tile_mask)
    icon.paste(Image.new("RGB", size, AMBER_DARK), (0, 0), glow)

    sun = Image.new("L", size, 0)
    ImageDraw.Draw(sun).ellipse((392, 262, 632, 502), fill=255)
    icon.paste(vertical_gradient(size, AMBER_LIGHT, AMBER), (0, 0), sun)

    mountain = Image.new("L", size, 0)
    ImageDraw.Draw(mountain).polygon(peak_polygon(MASTER), fill=255)
    icon.paste(vertical_gradient(size, AMBER, AMBER_DARK), (0, 0), mountain)

    ring = Image.new("L", size, 0)
    ImageDraw.Draw(ring).rounded_rectangle((40, 40, MASTER - 40, MASTER - 40), radius=220, outline=255, width=22)
    icon.paste(Image.new("RGB", size, AMBER_DARK), (0, 0), ring)
    return icon


def scaled(master, px):
    return master.resize((px, px), Image.LANCZOS)


def png_bytes(image):
    out = io.BytesIO()
    image.save(out, "PNG", optimize=True)
    return out.getvalue()


def ico_bytes(master):
    # Written by hand so the images keep this order (the 32 x 32 one first); every image is a 32-bit PNG.
    images = [png_bytes(scaled(master, px)) for px in ICO_SIZES]
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries, data = b"", b""
    for px, blob in zip(ICO_SIZES, images):
        dim = 0 if px >= 256 else px
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(blob), offset + len(data))
        data += blob
    return header + entries + data


def svg_text():
    pts = " ".join(f"{x:g},{y:g}" for x, y in peak_polygon(64))
    return f"""<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 64" width="64" height="64">
  <defs>
    <linearGradient id="tile" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#1c1816"/><stop offset="1" stop-color="#0a0a0c"/>
    </linearGradient>
    <linearGradient id="amber" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#f2af4e"/><stop offset="1" stop-color="#c98a2e"/>
    </linearGradient>
    <radialGradient id="glow" cx="0.5" cy="0.55" r="0.45">
      <stop offset="0" stop-color="#c98a2e" stop-opacity="0.6"/><stop offset="1" stop-color="#c98a2e" stop-opacity="0"/>
    </radialGradient>
  </defs>
  <rect x="2.5" y="2.5" width="59" height="59" rx="13.75" fill="url(#tile)" stroke="#c98a2e" stroke-width="1.4"/>
  <rect x="2.5" y="2.5" width="59" height="59" rx="13.75" fill="url(#glow)"/>
  <circle cx="32" cy="23.75" r="7.5" fill="#f5c47a"/>
  <polygon points="{pts}" fill="url(#amber)"/>
</svg>
"""


def write(path, data):
    mode = "w" if isinstance(data, str) else "wb"
    with open(path, mode, **({"encoding": "utf-8"} if mode == "w" else {})) as f:
        f.write(data)


def main():
    mode, target = sys.argv[1:3]
    if mode == "svg":
        os.makedirs(os.path.dirname(os.path.abspath(target)), exist_ok=True)
        write(target, svg_text())
        return
    if mode != "icons":
        sys.exit("usage: make_icons.py icons OUT_DIR | svg OUT_FILE")
    out_dir = target
    os.makedirs(out_dir, exist_ok=True)
    master = draw_master()
    small = png_bytes(scaled(master, 32))
    write(os.path.join(out_dir, "32x32.png"), small)
    write(os.path.join(out_dir, "128x128.png"), png_bytes(scaled(master, 128)))
    write(os.path.join(out_dir, "128x128@2x.png"), png_bytes(scaled(master, 256)))
    write(os.path.join(out_dir, "icon.ico"), ico_bytes(master))
    scaled(master, 512).save(os.path.join(out_dir, "icon.icns"), "ICNS")

    # The window icon is the 32 x 32 image as it was written, decoded once here so the program never decodes it.
    decoded = Image.open(io.BytesIO(small)).convert("RGBA")
    rgba = decoded.tobytes()
    if decoded.size != (32, 32) or len(rgba) != 4096:
        sys.exit("make_icons: the 32x32 icon decoded to an unexpected size")
    write(os.path.join(out_dir, "window_icon.rgba"), rgba)


if __name__ == "__main__":
    main()
