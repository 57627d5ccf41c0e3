#!/usr/bin/env python3
"""Writes a Deflate archive of compressible mixed content: make_archive.py PATH [MIB] [FILES].
Text, structured records, runs, repeats and a share of incompressible bytes, in files of varied size."""
import random
import sys
import zipfile


def main():
    path = sys.argv[1]
    total = int(sys.argv[2]) * 1024 * 1024 if len(sys.argv) > 2 else 600 * 1024 * 1024
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 2400
    rng = random.Random(42)
    words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 10))) for _ in range(3000)]
    text = b" ".join(rng.choice(words) for _ in range(2_000_000))
    records = b"".join(b"id=%d;x=%.3f;y=%.3f;name=%s\n" % (i, rng.random() * 1000, rng.random(), rng.choice(words))
                       for i in range(200_000))
    noise = rng.randbytes(16 * 1024 * 1024)
    pools = [text, records, noise]
    # Sizes: mostly small and medium files, a few large ones, scaled to the total.
    weights = [rng.paretovariate(1.2) for _ in range(count)]
    scale = total / sum(weights)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
        for i, weight in enumerate(weights):
            size = max(1, int(weight * scale))
            data = bytearray()
            while len(data) < size:
                pool = pools[rng.choices((0, 1, 2), (5, 3, 2))[0]]
                start = rng.randrange(len(pool) - 65536)
                data += pool[start:start + rng.randint(4096, 65536)]
            folder = "data/%02d/%02d" % (i % 37, i % 11)
            z.writestr("%s/file%05d.bin" % (folder, i), bytes(data[:size]))


if __name__ == "__main__":
    main()
