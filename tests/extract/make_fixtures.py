#!/usr/bin/env python3
"""Builds the ZIP archives that the extraction tests read, into the folder given as argument.

Python's zipfile writes the stored, Deflate, BZIP2 and LZMA archives; 7z writes Deflate64, LZMA without
an end marker and the encrypted entries; the Zstandard and XZ entries are the zstd and xz tools' output
put into archives by write_zip below, which also writes the hand-made cases (ZIP64 records, data
descriptors, wrong checksums, hostile names, cut-short data).

Writes expected.json describing what each archive holds. With --corpus DIR it also copies every archive
into DIR (the fuzzer's seed corpus).
"""
import binascii
import io
import json
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

METHOD_NUMBERS = {"stored": 0, "deflate": 8, "deflate64": 9, "bzip2": 12, "lzma": 14, "zstd": 93, "xz": 95}


def text_data(size, seed):
    rng = random.Random(seed)
    words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9))) for _ in range(400)]
    out = bytearray()
    while len(out) < size:
        out += rng.choice(words) + (b"\n" if rng.random() < 0.1 else b" ")
    return bytes(out[:size])


def mixed_data(size, seed):
    """Text, noise, long runs and repeats from 33 to 64 KiB back, so that Deflate64's long lengths and
    far distances are used."""
    rng = random.Random(seed)
    out = bytearray()
    while len(out) < size:
        kind = rng.randrange(4)
        if kind == 0:
            out += text_data(rng.randint(1000, 20000), rng.random())
        elif kind == 1:
            out += rng.randbytes(rng.randint(100, 5000))
        elif kind == 2:
            out += bytes([rng.randrange(256)]) * rng.randint(300, 70000)
        elif len(out) > 66000:
            back = rng.randint(33000, 65536)
            start = len(out) - back
            out += out[start:start + rng.randint(200, 3000)]
    return bytes(out[:size])


def sources():
    """The files every method archive holds: several read buffers' worth, a small one and an empty one."""
    return {
        "big.bin": mixed_data(700_000, 1),
        "text.txt": text_data(300_000, 2),
        "small.txt": b"hello, archive\n",
        "empty.txt": b"",
    }


def write_zip(path, entries, zip64=False, comment=b"", prefix=b""):
    """entries: dicts with name (bytes), method, data (compressed), crc, size, and optionally flags and
    descriptor (write a data descriptor and zeros in the local header)."""
    out = bytearray(prefix)
    offsets = []
    for e in entries:
        offsets.append(len(out) - len(prefix))
        flags = e.get("flags", 0) | (0x08 if e.get("descriptor") else 0)
        crc, csize, usize = e["crc"], len(e["data"]), e["size"]
        extra = b""
        if e.get("descriptor"):
            lcrc, lcsize, lusize = 0, 0, 0
        elif zip64:
            lcrc, lcsize, lusize = crc, 0xFFFFFFFF, 0xFFFFFFFF
        else:
            lcrc, lcsize, lusize = crc, csize, usize
        if zip64:
            known = not e.get("descriptor")
            extra = struct.pack("<HHQQ", 1, 16, usize if known else 0, csize if known else 0)
            lcsize, lusize = 0xFFFFFFFF, 0xFFFFFFFF
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 45 if zip64 else 20, flags, e["method"], 0, 0x21,
                           lcrc, lcsize, lusize, len(e["name"]), len(extra)) + e["name"] + extra + e["data"]
        if e.get("descriptor"):
            if zip64:
                out += struct.pack("<IIQQ", 0x08074B50, crc, csize, usize)
            else:
                out += struct.pack("<IIII", 0x08074B50, crc, csize, usize)
    cd_start = len(out) - len(prefix)
    for e, offset in zip(entries, offsets):
        flags = e.get("flags", 0) | (0x08 if e.get("descriptor") else 0)
        csize, usize = len(e["data"]), e["size"]
        extra = b""
        if zip64:
            extra = struct.pack("<HHQQQ", 1, 24, usize, csize, offset)
            csize = usize = offset = 0xFFFFFFFF
        out += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 0x031E, 45 if zip64 else 20, flags, e["method"], 0,
                           0x21, e["crc"], csize, usize, len(e["name"]), len(extra), 0, 0, 0, 0o100644 << 16,
                           offset) + e["name"] + extra
    cd_size = len(out) - len(prefix) - cd_start
    count = len(entries)
    if zip64:
        record = len(out) - len(prefix)
        out += struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, count, count, cd_size, cd_start)
        out += struct.pack("<IIQI", 0x07064B50, 0, record, 1)
        out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, len(comment))
    else:
        out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, cd_size, cd_start, len(comment))
    out += comment
    with open(path, "wb") as f:
        f.write(out)


def raw_entries(path):
    """Every entry of an archive with its compressed bytes, as write_zip takes them."""
    result = []
    with zipfile.ZipFile(path) as z, open(path, "rb") as f:
        for info in z.infolist():
            f.seek(info.header_offset)
            header = f.read(30)
            name_length, extra_length = struct.unpack("<HH", header[26:30])
            f.seek(info.header_offset + 30 + name_length + extra_length)
            result.append({"name": info.orig_filename.encode("utf-8" if info.flag_bits & 0x800 else "cp437"),
                           "method": info.compress_type, "data": f.read(info.compress_size), "crc": info.CRC,
                           "size": info.file_size, "flags": info.flag_bits & ~0x08})
    return result


def stored(name, data, **more):
    return {"name": name, "method": 0, "data": data, "crc": binascii.crc32(data), "size": len(data), **more}


def run(*command, cwd=None):
    subprocess.run(command, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def build(out):
    expected = {"archives": {}}
    src = os.path.join(out, "src")
    os.makedirs(src)
    files = sources()
    for name, data in files.items():
        with open(os.path.join(src, name), "wb") as f:
            f.write(data)
    names = list(files)

    def archive(name, **info):
        expected["archives"][name] = info
        return os.path.join(out, name)

    # One archive per method, each with the same files.
    for method, kind in (("stored", zipfile.ZIP_STORED), ("deflate", zipfile.ZIP_DEFLATED),
                         ("bzip2", zipfile.ZIP_BZIP2), ("lzma", zipfile.ZIP_LZMA)):
        with zipfile.ZipFile(archive(method + ".zip", files=names, method=METHOD_NUMBERS[method]), "w", kind) as z:
            for name in names:
                z.writestr(name, files[name])
    run("7z", "a", "-tzip", "-mm=Deflate64", "-mx=9", os.path.join(out, "deflate64.zip"), *names, cwd=src)
    archive("deflate64.zip", files=names, method=9)
    run("7z", "a", "-tzip", "-mm=LZMA:eos=off", os.path.join(out, "lzma_no_marker.zip"), *names, cwd=src)
    archive("lzma_no_marker.zip", files=names, method=14)
    assert not any(e["method"] == 14 and e["flags"] & 2 for e in raw_entries(os.path.join(out, "lzma_no_marker.zip")))
    for method, tool in (("zstd", ["zstd", "-q", "-c", "-19"]), ("xz", ["xz", "-q", "-c", "-9"])):
        entries = []
        for name in names:
            data = subprocess.run(tool + [os.path.join(src, name)], check=True, stdout=subprocess.PIPE).stdout
            entries.append({"name": name.encode(), "method": METHOD_NUMBERS[method], "data": data,
                            "crc": binascii.crc32(files[name]), "size": len(files[name])})
        write_zip(archive(method + ".zip", files=names, method=METHOD_NUMBERS[method]), entries)

    # Small archives of each method: the fuzzer's seeds, short enough to mutate quickly.
    seed_text = text_data(3000, 3) + bytes([7]) * 400
    with open(os.path.join(src, "seed.txt"), "wb") as f:
        f.write(seed_text)
    for method, kind in (("stored", zipfile.ZIP_STORED), ("deflate", zipfile.ZIP_DEFLATED),
                         ("bzip2", zipfile.ZIP_BZIP2), ("lzma", zipfile.ZIP_LZMA)):
        with zipfile.ZipFile(os.path.join(out, "seed_" + method + ".zip"), "w", kind) as z:
            z.writestr("seed.txt", seed_text)
            z.writestr("dir/", b"")
    run("7z", "a", "-tzip", "-mm=Deflate64", os.path.join(out, "seed_deflate64.zip"), "seed.txt", cwd=src)
    run("7z", "a", "-tzip", "-mm=LZMA:eos=off", os.path.join(out, "seed_lzma_no_marker.zip"), "seed.txt", cwd=src)
    for method, tool in (("zstd", ["zstd", "-q", "-c"]), ("xz", ["xz", "-q", "-c"])):
        data = subprocess.run(tool + [os.path.join(src, "seed.txt")], check=True, stdout=subprocess.PIPE).stdout
        write_zip(os.path.join(out, "seed_" + method + ".zip"),
                  [{"name": b"seed.txt", "method": METHOD_NUMBERS[method], "data": data,
                    "crc": binascii.crc32(seed_text), "size": len(seed_text)}], zip64=method == "xz")

    # Every method's data cut to half its length, with a directory that still agrees.
    for method in METHOD_NUMBERS:
        entry = next(e for e in raw_entries(os.path.join(out, method + ".zip")) if e["name"] == b"big.bin")
        entry["data"] = entry["data"][: len(entry["data"]) // 2]
        write_zip(archive("cut_" + method + ".zip", error="Failed to extract file: "), [entry])

    # ZIP64: end records, locator and extra fields, with and without data descriptors.
    plain = [stored(b"zip64/one.txt", files["small.txt"]),
             dict(raw_entries(os.path.join(out, "deflate.zip"))[1], name=b"zip64/text.txt")]
    write_zip(archive("zip64.zip", entries={"zip64/one.txt": "small.txt", "zip64/text.txt": "text.txt"}), plain,
              zip64=True)
    described = [dict(e, descriptor=True) for e in plain]
    write_zip(archive("zip64_descriptor.zip", entries={"zip64/one.txt": "small.txt", "zip64/text.txt": "text.txt"}),
              described, zip64=True)
    # Python writes data descriptors when it cannot seek back.
    class Unseekable(io.RawIOBase):
        def __init__(self, target):
            self.target = target

        def writable(self):
            return True

        def write(self, b):
            return self.target.write(b)

    with open(archive("descriptor.zip", files=names, method=8), "wb") as raw:
        with zipfile.ZipFile(Unseekable(raw), "w", zipfile.ZIP_DEFLATED) as z:
            for name in names:
                z.writestr(name, files[name])
    # More entries than the classic end record can count: Python writes its own ZIP64 end records.
    with zipfile.ZipFile(archive("many_entries.zip", count=70000), "w") as z:
        for i in range(70000):
            z.writestr("e/%05d" % i, b"%d" % i)
    # Bytes before the archive (a stub) and a long comment after it.
    write_zip(archive("prefixed.zip", entries={"small.txt": "small.txt"}), [stored(b"small.txt", files["small.txt"])],
              comment=b"c" * 3000, prefix=b"MZ stub " * 100)

    # Names: code page 437 (every byte above 0x7F), and UTF-8 with its flag.
    high = bytes(range(0x80, 0x100))
    cp437_name = b"/".join(high[i:i + 32] for i in range(0, 128, 32)) + b".txt"  # components stay short
    write_zip(archive("cp437.zip"), [stored(cp437_name, b"cp437\n")])
    expected["cp437_name"] = cp437_name.decode("cp437")
    utf8_name = "Ünïcödé/файл 文件.txt"
    with zipfile.ZipFile(archive("utf8.zip"), "w") as z:
        z.writestr(utf8_name, b"utf8\n")
    expected["utf8_name"] = utf8_name

    # Directory entries, implicit parents, an empty archive.
    with zipfile.ZipFile(archive("dirs.zip"), "w") as z:
        z.writestr("folder/", b"")
        z.writestr("folder/inner.txt", b"inner\n")
        z.writestr("implicit/deep/file.txt", b"deep\n")
        z.writestr("empty_dir/", b"")
    with zipfile.ZipFile(archive("empty.zip"), "w"):
        pass
    # What another system stored beside the bytes: a symbolic link and a file without any permission.
    with zipfile.ZipFile(archive("attributes.zip"), "w") as z:
        link = zipfile.ZipInfo("link", date_time=(1980, 1, 1, 0, 0, 0))
        link.create_system = 3
        link.external_attr = 0o120777 << 16
        z.writestr(link, b"/etc/passwd")
        locked = zipfile.ZipInfo("locked.txt", date_time=(1980, 1, 1, 0, 0, 0))
        locked.create_system = 3
        locked.external_attr = 0o100000 << 16
        z.writestr(locked, b"locked\n")

    # Unix modes: the permission bits apply, the set-user-id, set-group-id and sticky bits never do; an entry
    # made on MS-DOS (or without a Unix mode) keeps the mode a new file gets.
    modes = {"run.sh": 0o100755, "plain.txt": 0o100644, "private.txt": 0o100600, "setuid": 0o104755,
             "setgid": 0o102775, "sticky": 0o101777, "bare": 0o750, "unreadable": 0o100000}
    with zipfile.ZipFile(archive("modes.zip", unix=modes, dos=["dos.txt"]), "w") as z:
        for name, mode in modes.items():
            info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
            info.create_system = 3
            info.external_attr = mode << 16
            z.writestr(info, b"#!/bin/sh\nexit 0\n")
        dos = zipfile.ZipInfo("dos.txt", date_time=(2020, 1, 1, 0, 0, 0))
        dos.create_system = 0
        dos.external_attr = 0o100755 << 16 | 0x20  # Unix-looking bits from another system are not applied
        z.writestr(dos, b"dos\n")

    # Hostile names among ordinary ones; none of them may be written outside the target.
    escaped = os.path.join(out, "escaped_absolute.txt")
    hostile = [stored(b"first.txt", b"first\n"), stored(escaped.encode(), b"absolute\n"),
               stored(b"../escaped_parent.txt", b"parent\n"), stored(b"sub/../../escaped_climb.txt", b"climb\n"),
               stored(b"nul\x00name.txt", b"nul\n"), stored(b"sub/../flat.txt", b"flat\n"),
               stored(b"./dot.txt", b"dot\n"), stored(b"last.txt", b"last\n")]
    write_zip(archive("hostile.zip"), hostile)
    expected["escaped_absolute"] = escaped

    # A drive or a stream in a later component: on Windows each names a place outside the target.
    drives = [stored(b"keep.txt", b"keep\n")]
    for drive in ("C", "Z"):
        tag = b"brenvik-escape-" + drive.lower().encode()
        drives += [stored(b"x/" + drive.encode() + b":" + tag + b".txt", b"escaped\n"),
                   stored(b"a/" + drive.encode() + b":/" + tag + b"/evil.txt", b"escaped\n")]
    drives += [stored(b"ads.txt:stream", b"stream\n"), stored(b"last.txt", b"last\n")]
    write_zip(archive("drives.zip"), drives)

    # Entries that must stop the extraction when they are opened, even with a skipped name.
    write_zip(archive("unsupported_method.zip"),
              [stored(b"ok.txt", b"ok\n"), dict(stored(b"../implode.txt", b"x"), method=6)])
    bad_local = archive("bad_local_header.zip")
    write_zip(bad_local, [stored(b"ok.txt", b"ok\n"), stored(b"broken.txt", b"broken\n")])
    with open(bad_local, "r+b") as f:
        f.seek(30 + len(b"ok.txt") + len(b"ok\n"))
        f.write(b"XXXX")  # the second entry's local header signature
    write_zip(archive("hostile_encrypted.zip"), [stored(b"ok.txt", b"ok\n"), stored(b"../locked.txt", b"x", flags=1)])
    enc_dir = tempfile.mkdtemp(dir=out)
    for name, data in (("a.txt", b"plain a\n"), ("b.txt", b"plain b\n"), ("secret.txt", b"secret\n" * 100)):
        with open(os.path.join(enc_dir, name), "wb") as f:
            f.write(data)
    for archive_name, options in (("encrypted_last.zip", []), ("aes_last.zip", ["-mem=AES256"])):
        target = os.path.join(out, archive_name)
        run("7z", "a", "-tzip", target, "a.txt", "b.txt", cwd=enc_dir)
        run("7z", "a", "-tzip", "-psecret", *options, target, "secret.txt", cwd=enc_dir)
        with zipfile.ZipFile(target) as z:
            infos = z.infolist()
            assert [i.filename for i in infos] == ["a.txt", "b.txt", "secret.txt"], infos
            assert infos[-1].flag_bits & 1 and not infos[0].flag_bits & 1
        archive(archive_name, entries={"a.txt": None, "b.txt": None})
    shutil.rmtree(enc_dir)

    # Checksums and sizes that do not match the data.
    first, damaged, later = b"first\n", b"damaged data\n" * 50, b"later\n"
    write_zip(archive("bad_crc.zip"), [stored(b"first.txt", first),
                                       dict(stored(b"damaged.bin", damaged), crc=binascii.crc32(damaged) ^ 1),
                                       stored(b"later.txt", later)])
    # A checksum failure at entry k of many, for extractions that decode entries side by side: small
    # entries before it, a large Deflate entry with a wrong CRC, and small ones after it, some in folders
    # that only they would make, one directory entry, and one over a file the target already holds.
    early = [("early/%s/e%03d.txt" % ("ab"[i % 2], i), "early %d\n" % i * (i + 1)) for i in range(30)]
    large = b"large block\n" * (3 << 20)
    packer = zlib.compressobj(1, zlib.DEFLATED, -15)
    large_entry = {"name": b"early/large.bin", "method": 8, "data": packer.compress(large) + packer.flush(),
                   "crc": binascii.crc32(large) ^ 1, "size": len(large)}
    late = ["later/d%02d/f%03d.txt" % (i % 12, i) for i in range(120)]
    write_zip(archive("bad_crc_middle.zip", early=dict(early), failed="early/large.bin", failed_size=len(large),
                      late=late + ["later/empty/"]),
              [stored(name.encode(), data.encode()) for name, data in early] + [large_entry] +
              [stored(name.encode(), b"late\n") for name in late[:60]] + [stored(b"later/empty/", b"")] +
              [stored(name.encode(), b"late\n") for name in late[60:]])
    # Entries that meet on disk while others are still being written: one name twice (the later wins), and
    # a file followed by an entry below it, which finds a file where its folder goes.
    filler = [stored(b"fill/%03d.txt" % i, b"fill\n" * 1000) for i in range(40)]
    write_zip(archive("same_name.zip"), [stored(b"dup.txt", b"first\n" * 50000)] + filler +
              [stored(b"dup.txt", b"second\n")] + filler[:5])
    write_zip(archive("file_then_below.zip"), [stored(b"a", b"plain file\n" * 50000)] + filler +
              [stored(b"a/b.txt", b"below\n"), stored(b"after.txt", b"after\n")])
    deflated = next(e for e in raw_entries(os.path.join(out, "deflate.zip")) if e["name"] == b"text.txt")
    write_zip(archive("oversize.zip", declared=1000), [dict(deflated, size=1000)])
    write_zip(archive("undersize.zip"), [dict(deflated, size=deflated["size"] + 1)])

    # Not an archive, and an archive cut short.
    with open(archive("not_a_zip.zip"), "wb") as f:
        f.write(b"This is a plain text file, not a ZIP archive.\n" * 20)
    with open(os.path.join(out, "deflate.zip"), "rb") as f:
        whole = f.read()
    with open(archive("truncated.zip"), "wb") as f:
        f.write(whole[: len(whole) // 2])

    with open(os.path.join(out, "expected.json"), "w", encoding="utf-8") as f:
        json.dump(expected, f, ensure_ascii=False, indent=1)


def main():
    args = sys.argv[1:]
    corpus = None
    if "--corpus" in args:
        i = args.index("--corpus")
        corpus = args[i + 1]
        del args[i:i + 2]
    out = os.path.abspath(args[0])
    os.makedirs(os.path.dirname(out), exist_ok=True)
    lock = open(out + ".lock", "w")
    try:
        import fcntl  # test processes started together wait for the first one's set
        fcntl.flock(lock, fcntl.LOCK_EX)
    except ImportError:
        pass
    expected_file = os.path.join(out, "expected.json")
    # A set older than this script is made again, so a build folder never tests old fixtures.
    if not os.path.exists(expected_file) or os.path.getmtime(expected_file) < os.path.getmtime(__file__):
        # Built aside and moved in whole, so that test processes running at once never see half a set.
        parent = os.path.dirname(out)
        os.makedirs(parent, exist_ok=True)
        work = tempfile.mkdtemp(dir=parent, prefix=".fixtures-")
        try:
            build(work)
            if os.path.exists(out):
                shutil.rmtree(out)
            os.rename(work, out)
        finally:
            if os.path.exists(work):
                shutil.rmtree(work)
    if corpus:
        os.makedirs(corpus, exist_ok=True)
        order = list(METHOD_NUMBERS.values())
        for name in os.listdir(out):
            path = os.path.join(out, name)
            if not name.endswith(".zip") or os.path.getsize(path) > 64 * 1024:
                continue
            shutil.copy(path, os.path.join(corpus, name))
            if name.startswith("seed_"):
                # The fuzzer's stream form: method index, declared size (3 bytes), compressed data.
                for i, e in enumerate(raw_entries(path)):
                    if e["method"] in order and e["size"] < 1 << 24:
                        head = bytes([order.index(e["method"])]) + e["size"].to_bytes(3, "little")
                        with open(os.path.join(corpus, "%s.%d.stream" % (name, i)), "wb") as f:
                            f.write(head + e["data"])


if __name__ == "__main__":
    main()
