#!/usr/bin/env python3
"""Writes a C++ source that holds one file's bytes as a constant array.

usage: embed_file.py INPUT OUTPUT NAMESPACE SYMBOL
Defines `extern const unsigned char SYMBOL[]` and `extern const std::size_t SYMBOL_size`
inside NAMESPACE. The array carries one extra NUL so text files can be read as C strings.
"""
import sys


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
    # Octal-escaped string literals compile far faster than brace lists.
    chunk = 96
    for i in range(0, len(data), chunk):
        piece = "".join(f"\\{b:03o}" for b in data[i : i + chunk])
        lines.append(f'  "{piece}"')
    if not data:
        lines.append('  ""')
    lines[-1] += ";"
    lines.append(f"const std::size_t {symbol}_size = {len(data)};")
    lines.append("}")
    new = "\n".join(lines) + "\n"
    try:
        if open(out, encoding="utf-8").read() == new:
            return
    except OSError:
        pass
    with open(out, "w", encoding="utf-8") as f:
        f.write(new)


if __name__ == "__main__":
    main()
