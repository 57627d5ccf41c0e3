#!/usr/bin/env python3
"""Compiles the program's resource script with windres and checks what lands in the .res file.

usage: check_resources.py WINDRES RC_FILE WINDOW_ICON_RGBA VERSION OUT_DIR

An empty WINDRES skips the check (exit code 77).
"""
import os
import struct
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ET
from io import BytesIO

from PIL import Image

SKIP = 77
RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
EN_US = 1033
ICON_SIZES = [32, 16, 24, 48, 64, 256]
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def align4(n):
    return (n + 3) & ~3


class FormatError(Exception):
    pass


def need(data, offset, size, what):
    if offset < 0 or offset + size > len(data):
        raise FormatError(f"{what} runs past the end ({offset} + {size} > {len(data)})")


def read_name_or_id(data, offset, what):
    """A resource type or name: 0xFFFF and a 16-bit ID, or a NUL-terminated UTF-16 string."""
    need(data, offset, 2, what)
    (first,) = struct.unpack_from("<H", data, offset)
    if first == 0xFFFF:
        need(data, offset, 4, what)
        return struct.unpack_from("<H", data, offset + 2)[0], offset + 4
    end = offset
    while True:
        need(data, end, 2, what)
        if data[end : end + 2] == b"\0\0":
            return data[offset:end].decode("utf-16-le"), end + 2
        end += 2


def parse_res(data):
    """Every RESOURCEHEADER record of a .res file as (type, name, language, memory flags, data), in file order."""
    records, offset = [], 0
    while offset < len(data):
        need(data, offset, 8, "resource header")
        data_size, header_size = struct.unpack_from("<II", data, offset)
        if header_size < 32 or header_size % 4:
            raise FormatError(f"header size {header_size} at {offset}")
        need(data, offset, header_size, "resource header")
        kind, at = read_name_or_id(data, offset + 8, "resource type")
        name, at = read_name_or_id(data, at, "resource name")
        at = align4(at)
        if at + 16 != offset + header_size:
            raise FormatError(f"header at {offset} is {header_size} bytes but its fields end at {at + 16 - offset}")
        _data_version, memory_flags, language, _version, _characteristics = struct.unpack_from("<IHHII", data, at)
        start = offset + header_size
        need(data, start, data_size, "resource data")
        records.append((kind, name, language, memory_flags, data[start : start + data_size]))
        offset = align4(start + data_size)
    # A .res file opens with an empty record that only marks the format.
    if not records or records[0][:2] != (0, 0) or records[0][4]:
        raise FormatError("no empty leading record: not a 32-bit .res file")
    return records[1:]


def parse_version_block(data, offset=0):
    """One block of a version resource: (key, value type, value bytes, children)."""
    need(data, offset, 6, "version block")
    length, value_length, value_type = struct.unpack_from("<HHH", data, offset)
    end = offset + length
    need(data, offset, length, "version block")
    key_end = offset + 6
    while data[key_end : key_end + 2] != b"\0\0":
        key_end += 2
        if key_end >= end:
            raise FormatError(f"unterminated key in the version block at {offset}")
    key = data[offset + 6 : key_end].decode("utf-16-le")
    value_start = align4(key_end + 2)
    # Text values count UTF-16 units, binary ones bytes.
    value_bytes = value_length * 2 if value_type == 1 else value_length
    value = data[value_start : value_start + value_bytes]
    if value_start + value_bytes > end:
        raise FormatError(f"value of {key!r} runs past its block")
    children, at = [], align4(value_start + value_bytes)
    while at < end:
        child = parse_version_block(data, at)
        children.append(child)
        at = align4(at + struct.unpack_from("<H", data, at)[0])
    return key, value_type, value, children


def png_header(blob):
    """(width, height, bit depth, colour type) from the IHDR chunk."""
    if not blob.startswith(PNG_SIGNATURE) or blob[12:16] != b"IHDR":
        raise FormatError("not a PNG image")
    return struct.unpack_from(">IIBB", blob, 16)


def text(value):
    return value.decode("utf-16-le").rstrip("\0")


class ResParser(unittest.TestCase):
    """The reader must refuse broken files rather than read past them, or the checks below prove nothing."""

    def test_refuses_broken_files(self):
        empty = struct.pack("<IIHHHHIHHII", 0, 32, 0xFFFF, 0, 0xFFFF, 0, 0, 0, 0, 0, 0)
        manifest = struct.pack("<IIHHHHIHHII", 8, 32, 0xFFFF, 24, 0xFFFF, 1, 0, 0x30, EN_US, 0, 0) + b"<a/>\0\0\0\0"
        self.assertEqual(parse_res(empty + manifest), [(24, 1, EN_US, 0x30, b"<a/>\0\0\0\0")])
        cases = {
            "data longer than the file": empty + manifest[:-1],
            "header cut short": empty + manifest[:20],
            "no leading empty record": manifest,
            "header size not its fields": empty + struct.pack("<II", 0, 36) + manifest[8:32] + b"\0\0\0\0",
        }
        for name, data in cases.items():
            with self.subTest(name):
                with self.assertRaises(FormatError):
                    parse_res(data)


class Resources(unittest.TestCase):
    records = []
    window_icon = b""
    version = ""

    def one(self, kind, name):
        found = [r for r in self.records if r[0] == kind and r[1] == name]
        self.assertEqual(len(found), 1, f"resource type {kind} name {name}")
        return found[0][4]

    def test_exactly_the_expected_resources_all_in_english_us(self):
        got = sorted((kind, name) for kind, name, *_ in self.records)
        want = sorted([(RT_GROUP_ICON, 32512), (RT_MANIFEST, 1), (RT_VERSION, 1)] +
                      [(RT_ICON, i) for i in range(1, 7)])
        self.assertEqual(got, want)
        self.assertEqual({language for _, _, language, _, _ in self.records}, {EN_US})

    def test_icon_group_lists_six_rgba_pngs_in_order(self):
        group = self.one(RT_GROUP_ICON, 32512)
        self.assertEqual(struct.unpack_from("<HHH", group, 0), (0, 1, 6))
        self.assertEqual(len(group), 6 + 14 * 6)
        sizes = []
        for i in range(6):
            width, height, colours, _reserved, planes, bits, size, icon_id = struct.unpack_from(
                "<BBBBHHIH", group, 6 + 14 * i)
            with self.subTest(entry=i):
                self.assertEqual(icon_id, i + 1)
                image = self.one(RT_ICON, icon_id)
                self.assertEqual(size, len(image))
                self.assertEqual((colours, planes, bits), (0, 1, 32))
                png_width, png_height, depth, colour_type = png_header(image)
                # The directory stores 256 as 0.
                self.assertEqual((png_width, png_height), (width or 256, height or 256))
                self.assertEqual((depth, colour_type), (8, 6), "8-bit RGBA")
                decoded = Image.open(BytesIO(image))
                decoded.load()
                self.assertEqual((decoded.format, decoded.mode, decoded.size), ("PNG", "RGBA", (png_width, png_height)))
            sizes.append(png_width)
        self.assertEqual(sizes, ICON_SIZES)

    def test_32px_icon_decodes_to_the_window_icon(self):
        first = self.one(RT_ICON, 1)
        decoded = Image.open(BytesIO(first)).convert("RGBA").tobytes()
        self.assertEqual(len(self.window_icon), 4096)
        self.assertEqual(decoded, self.window_icon)

    def test_manifest_depends_only_on_common_controls_6(self):
        blob = self.one(RT_MANIFEST, 1)
        root = ET.fromstring(blob)
        ns = "{urn:schemas-microsoft-com:asm.v1}"
        self.assertEqual(root.tag, ns + "assembly")
        self.assertEqual(root.get("manifestVersion"), "1.0")
        # No trustInfo (execution level), application (DPI awareness) or compatibility (supported systems).
        self.assertEqual([child.tag for child in root], [ns + "dependency"])
        dependency = root[0]
        self.assertEqual([child.tag for child in dependency], [ns + "dependentAssembly"])
        identities = list(dependency[0])
        self.assertEqual([child.tag for child in identities], [ns + "assemblyIdentity"])
        self.assertEqual(identities[0].attrib, {
            "type": "win32",
            "name": "Microsoft.Windows.Common-Controls",
            "version": "6.0.0.0",
            "processorArchitecture": "*",
            "publicKeyToken": "6595b64144ccf1df",
            "language": "*",
        })

    def test_version_block(self):
        key, _, fixed, children = parse_version_block(self.one(RT_VERSION, 1))
        self.assertEqual(key, "VS_VERSION_INFO")
        self.assertEqual(len(fixed), 52)
        (signature, _struct_version, file_ms, file_ls, product_ms, product_ls, flags_mask, flags, os_kind,
         file_type, subtype, date_ms, date_ls) = struct.unpack("<13I", fixed)
        major, minor, patch = (int(part) for part in self.version.split("."))
        self.assertEqual(signature, 0xFEEF04BD)
        four_part = ((major << 16) | minor, patch << 16)
        self.assertEqual((file_ms, file_ls), four_part)
        self.assertEqual((product_ms, product_ls), four_part)
        self.assertEqual((flags_mask, flags, os_kind, file_type, subtype, date_ms, date_ls),
                         (0x3F, 0, 0x40004, 1, 0, 0, 0))

        self.assertEqual([child[0] for child in children], ["StringFileInfo", "VarFileInfo"])
        tables = children[0][3]
        self.assertEqual([table[0] for table in tables], ["000004b0"])
        strings = [(entry[0], entry[1], text(entry[2])) for entry in tables[0][3]]
        self.assertEqual(strings, [
            ("CompanyName", 1, "brenvik"),
            ("FileDescription", 1, "Brenvik Launcher"),
            ("FileVersion", 1, self.version),
            ("ProductName", 1, "Brenvik Launcher"),
            ("ProductVersion", 1, self.version),
        ])

        variables = children[1][3]
        self.assertEqual([(var[0], var[1]) for var in variables], [("Translation", 0)])
        self.assertEqual(struct.unpack("<HH", variables[0][2]), (0x0000, 0x04B0))


def main():
    windres, rc_file, window_icon, version, out_dir = sys.argv[1:6]
    if not windres:
        print("no windres: the resource script is not compiled here")
        sys.exit(SKIP)
    os.makedirs(out_dir, exist_ok=True)
    res_file = os.path.join(out_dir, "launcher.res")
    subprocess.run([windres, "--input-format=rc", "--output-format=res", "-c", "65001", "-i", rc_file,
                    "-o", res_file], check=True)
    with open(res_file, "rb") as f:
        Resources.records = parse_res(f.read())
    with open(window_icon, "rb") as f:
        Resources.window_icon = f.read()
    Resources.version = version
    program = unittest.main(argv=sys.argv[:1], exit=False, verbosity=2)
    sys.exit(0 if program.result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
