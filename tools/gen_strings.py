#!/usr/bin/env python3
"""Turns the string tables (id<TAB>text per line) into a C++ source.

Texts use C escapes (\\n, \\t, \\\\). Lines starting with '#' and blank lines
are skipped. Blocks from several lines of work may repeat an id with the
same text; an id repeated with another text, or a line without a tab, stops
the build.
"""
import sys


def read_table(path):
    entries = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            if "\t" not in line:
                sys.exit(f"{path}:{number}: expected id<TAB>text")
            ident, text = line.split("\t", 1)
            ident = int(ident)
            if ident in entries and entries[ident] != text:
                sys.exit(f"{path}:{number}: id {ident} given twice with different texts")
            entries[ident] = text
    return entries


def literal(text):
    return '"' + text.replace('"', '\\"') + '"'


def main():
    out = sys.argv[1]
    pairs = sys.argv[2:]
    lines = ['struct KarveloStringEntry { int id; const char* text; };']
    for pair in pairs:
        lang, path = pair.split("=", 1)
        table = read_table(path)
        lines.append(f"extern const KarveloStringEntry kStrings{lang}[] = {{")
        for ident in sorted(table):
            lines.append(f"    {{{ident}, {literal(table[ident])}}},")
        lines.append("    {0, nullptr}};")
        lines.append(f"extern const int kStrings{lang}Count = {len(table)};")
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


main()
