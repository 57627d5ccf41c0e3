#!/usr/bin/env python3
"""Draws the window's background picture: a dark scene lit by a warm glow, with film grain.

usage: make_background.py OUT_PNG

The picture is 2816 x 1536 pixels, 8-bit RGBA, and the same on every run (fixed seed).
"""
import random
import sys

from PIL import Image, ImageChops, ImageDraw, ImageFilter

WIDTH, HEIGHT = 2816, 1536
BASE = (10, 10, 12)
SEED = 0x42726E76


def glow(size, centre, radii, colour, strength):
    """A soft elliptical light of `colour` whose peak adds `strength` (0..1)."""
    falloff = Image.radial_gradient("L").resize((radii[0] * 2, radii[1] * 2), Image.BICUBIC)
    # The gradient reaches 181 at the middle of each edge: the light ends there, not at the corners.
    falloff = falloff.point(lambda v: round((max(0, 181 - v) / 181) ** 2 * 255 * strength))
    mask = Image.new("L", size, 0)
    mask.paste(falloff, (centre[0] - radii[0], centre[1] - radii[1]))
    return Image.new("RGB", size, colour), mask


def embers(size, rng, count):
    layer = Image.new("L", size, 0)
    draw = ImageDraw.Draw(layer)
    for _ in range(count):
        x = rng.gauss(size[0] * 0.32, size[0] * 0.16)
        y = rng.gauss(size[1] * 0.66, size[1] * 0.14)
        r = rng.uniform(1.5, 5.0)
        draw.ellipse((x - r, y - r, x + r, y + r), fill=rng.randint(90, 255))
    return layer.filter(ImageFilter.GaussianBlur(2.2))


def grain(size, rng, amplitude):
    noise = Image.frombytes("L", size, rng.randbytes(size[0] * size[1]))
    # Uniform bytes mapped onto +-amplitude around 128.
    return noise.point(lambda v: 128 - amplitude + (v * (2 * amplitude + 1)) // 256)


def main():
    rng = random.Random(SEED)
    size = (WIDTH, HEIGHT)
    picture = Image.new("RGB", size, BASE)
    lights = [
        ((900, 1080), (1500, 900), (201, 138, 46), 0.55),
        ((820, 1150), (700, 420), (242, 175, 78), 0.45),
        ((2300, 260), (1100, 700), (40, 32, 44), 0.9),
        ((1900, 1500), (1300, 300), (110, 52, 18), 0.6),
    ]
    for centre, radii, colour, strength in lights:
        layer, mask = glow(size, centre, radii, colour, strength)
        picture = Image.composite(layer, picture, mask)
    picture.paste(Image.new("RGB", size, (245, 196, 122)), (0, 0), embers(size, rng, 420))
    grainy = ImageChops.add(picture, Image.merge("RGB", [grain(size, rng, 5)] * 3), scale=1.0, offset=-128)
    grainy.putalpha(255)
    grainy.save(sys.argv[1], "PNG", compress_level=9)


if __name__ == "__main__":
    main()
