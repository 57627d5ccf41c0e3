"""A generated game client and the content site that serves it: the client's
files, its manifest.json and its ZIP archive. Shared by the end-to-end tests,
the demo and the benchmarks; the data goes where the caller says (/tmp or a
build folder), never into the repository."""
import hashlib
import json
import os
import random
import zipfile

# The stand-in for the game client: records where and how it was started.
STAND_IN = """#!/bin/sh
# Stand-in for the game client: writes its working directory and arguments.
[ -n "$BRENVIK_STAND_IN_RECORD" ] || exit 0
{ pwd; echo "$#"; for arg in "$@"; do echo "$arg"; done; } > "$BRENVIK_STAND_IN_RECORD.part"
mv "$BRENVIK_STAND_IN_RECORD.part" "$BRENVIK_STAND_IN_RECORD"
"""


def make_client(tree, files, mib, seed=20261216):
    """A client of `files` files and about `mib` MiB: many small files and a few
    large ones, each half random and half repetitive, like game assets."""
    rng = random.Random(seed)
    total = mib * 1024 * 1024
    large = max(1, files // 40)
    small = files - large
    small_sizes = [rng.randint(1024, 48 * 1024) for _ in range(small)]
    rest = max(total - sum(small_sizes), large * 1024 * 1024)
    large_sizes = [rest // large + (1 if i < rest % large else 0) for i in range(large)]
    sizes = small_sizes + large_sizes
    rng.shuffle(sizes)
    pattern = b"".join(b"sprite %08d frame %04d;" % (i, i % 97) for i in range(4096))
    names = []
    for i, size in enumerate(sizes):
        rel = "data/set%02d/pack%03d/file%05d.bin" % (i % 23, i % 151, i)
        path = os.path.join(tree, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        noise = rng.randbytes(size // 2)
        body = (pattern * (size // len(pattern) + 1))[: size - len(noise)]
        with open(path, "wb") as out:
            out.write(noise + body)
        names.append(rel)
    return names


def add_stand_in(tree, rel):
    """Writes the executable stand-in at rel in tree and gives rel back."""
    path = os.path.join(tree, rel)
    os.makedirs(os.path.dirname(path) or tree, exist_ok=True)
    with open(path, "w") as out:
        out.write(STAND_IN)
    os.chmod(path, 0o755)
    return rel


def md5_of(path):
    digest = hashlib.md5()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def file_entries(tree, names):
    """The manifest's files member for the files `names` under tree."""
    return {rel: {"size": os.path.getsize(os.path.join(tree, rel)), "hash": md5_of(os.path.join(tree, rel))}
            for rel in names}


def write_manifest(site, files, archive):
    os.makedirs(site, exist_ok=True)
    manifest = {"version": 1, "files": files, "archive": archive}
    with open(os.path.join(site, "manifest.json"), "w") as out:
        json.dump(manifest, out)
    return manifest


def make_site(tree, names, site, compression=zipfile.ZIP_DEFLATED):
    """client.zip and manifest.json of the files `names` under tree, in site.
    Entries keep their Unix modes, so an executable stays one."""
    os.makedirs(site, exist_ok=True)
    archive = os.path.join(site, "client.zip")
    with zipfile.ZipFile(archive, "w", compression=compression, compresslevel=1) as z:
        for rel in names:
            z.write(os.path.join(tree, rel), rel)
    return write_manifest(site, file_entries(tree, names),
                          {"name": "client.zip", "size": os.path.getsize(archive), "hash": md5_of(archive)})
