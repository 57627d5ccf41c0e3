#!/usr/bin/env python3
"""Finds the page's filled primary button in a screenshot of the window's top rows.

The button is painted with the theme's orange gradient (#f2af4e to #c98a2e); text,
including the orange version number, is far thinner than the button's face. Prints
"<left> <top> <width> <height>" of the right-most such face, or nothing.
Usage: find_button.py SCREENSHOT
"""
import sys

from PIL import Image

FACE_PIXELS = 12  # orange pixels a column of the face has at least (the face is ~30 px high)


def is_orange(pixel):
    r, g, b = pixel[:3]
    return r >= 190 and 125 <= g <= 190 and b <= 95 and r - b >= 110


def main():
    image = Image.open(sys.argv[1]).convert("RGB")
    width, height = image.size
    pixels = image.load()
    face_columns = [
        x for x in range(width) if sum(is_orange(pixels[x, y]) for y in range(height)) >= FACE_PIXELS
    ]
    if not face_columns:
        return
    # The right-most run of face columns; the black label splits no column, but allow a small gap.
    right = face_columns[-1]
    left = right
    for x in reversed(face_columns[:-1]):
        if left - x > 3:
            break
        left = x
    rows = [y for y in range(height) if any(is_orange(pixels[x, y]) for x in range(left, right + 1))]
    print(left, rows[0], right - left + 1, rows[-1] - rows[0] + 1)


if __name__ == "__main__":
    main()
