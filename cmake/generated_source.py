"""Helpers of the scripts that write generated C++ sources."""


def octal_literal(data: bytes, indent: str = "  ", chunk: int = 96) -> str:
    """The bytes as adjacent C++ string literals of octal escapes, one line per chunk.

    Octal-escaped string literals compile far faster than brace lists of numbers.
    """
    lines = [indent + '"' + "".join(f"\\{b:03o}" for b in data[i : i + chunk]) + '"' for i in range(0, len(data), chunk)]
    return "\n".join(lines) if lines else indent + '""'


def write_source(path: str, text: str) -> None:
    """Writes the generated source whole.

    Always written, even when unchanged: the build runs a generator only when
    its inputs are newer than its output, so an output left with its old time
    would make every later build run the generator again.
    """
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
