#!/usr/bin/env python3
"""Writes a C++ source that holds one file's bytes as a constant array.

usage: embed_file.py INPUT OUTPUT NAMESPACE SYMBOL
Defines `extern const unsigned char SYMBOL[]` and `extern const std::size_t SYMBOL_size`
inside NAMESPACE. The array carries one extra NUL so text files can be read as C strings.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from generated_source import octal_literal, write_source  # noqa: E402


def main() -> None:
    src, out, namespace, symbol = sys.argv[1:5]
    data = open(src, "rb").read()
    lines = [
        "// Generated from " + src.replace("\\", "/").split("/")[-1] + "; do not edit.",
        "#include <cstddef>",
        f"namespace {namespace} {{",
        f"extern const unsigned char {symbol}[];",
        f"extern const std::size_t {symbol}_size;",
        f"alignas(16) const unsigned char {symbol}[] =",
    ]
    lines.append(octal_literal(data) + ";")
    lines.append(f"const std::size_t {symbol}_size = {len(data)};")
    lines.append("}")
    write_source(out, "\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
