#!/usr/bin/env python3
"""Writes platform/CodePageData.cpp: where glibc's legacy code pages differ
from the platform's own tables, code by code.

The platform's tables are read from Perl's Encode (cp932, cp936, cp949,
cp950), which carries them as the platform publishes them; glibc's are read
through iconv exactly as platform/CodePages.cpp reads them at run time. Only
the differences are written, as runs of consecutive codes that map to
consecutive units (a unit of 0 clears the codes). Run from the checkout's
root:  python3 scripts/gen-code-page-data.py > platform/CodePageData.cpp
Needs perl with Encode and glibc's iconv; the output needs neither.
"""
import ctypes
import ctypes.util
import subprocess
import sys

# Every code the library's table builder asks for: single bytes and byte
# pairs with a non-zero second byte. One line "code unit" per code that
# decodes to exactly one UTF-16 unit.
PERL_DUMP = r"""
use Encode;
my $encoding = find_encoding(shift) or die "unknown encoding\n";
for my $code (0 .. 65535) {
  next if $code > 255 && ($code & 255) == 0;
  my $bytes = $code > 255 ? pack("n", $code) : chr($code);
  my $text = eval { $encoding->decode($bytes, Encode::FB_CROAK) };
  # A cut character is left in $bytes rather than refused.
  next unless defined $text && length($text) == 1 && $bytes eq "";
  printf "%04X %04X\n", $code, ord($text);
}
"""

# Perl leaves these unmapped; the platform decodes each to the C1 control of
# the same value.
EXTRA_ENTRIES = {1252: {byte: byte for byte in (0x81, 0x8D, 0x8F, 0x90, 0x9D)}}

PAGES = [(932, "CP932"), (936, "CP936"), (949, "CP949"), (950, "CP950"), (1252, "CP1252")]


def platform_table(number):
    """The platform's mapping, code -> unit, for every code it decodes."""
    output = subprocess.run(["perl", "-e", PERL_DUMP, "cp%d" % number], check=True,
                            capture_output=True, text=True).stdout
    table = {}
    for line in output.splitlines():
        code, unit = line.split()
        table[int(code, 16)] = int(unit, 16)
    table.update(EXTRA_ENTRIES.get(number, {}))
    return table


class Iconv:
    E2BIG, EINVAL = 7, 22

    def __init__(self):
        self.libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
        self.libc.iconv_open.restype = ctypes.c_void_p
        self.libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
        self.libc.iconv.restype = ctypes.c_size_t
        self.libc.iconv.argtypes = [ctypes.c_void_p] + [ctypes.c_void_p] * 4
        self.libc.iconv_close.argtypes = [ctypes.c_void_p]

    def open(self, name):
        handle = self.libc.iconv_open(b"UTF-16LE", name.encode())
        if handle in (None, ctypes.c_void_p(-1).value):
            sys.exit("iconv lacks " + name)
        return handle

    def one(self, handle, data):
        """'mapped' with the unit, 'incomplete' or 'invalid', as CodePages.cpp sees it."""
        self.libc.iconv(handle, None, None, None, None)
        source = ctypes.create_string_buffer(data, len(data))
        target = ctypes.create_string_buffer(16)
        in_pointer = ctypes.c_char_p(ctypes.addressof(source))
        out_pointer = ctypes.c_char_p(ctypes.addressof(target))
        in_left = ctypes.c_size_t(len(data))
        out_left = ctypes.c_size_t(16)
        result = self.libc.iconv(handle, ctypes.byref(in_pointer), ctypes.byref(in_left),
                                 ctypes.byref(out_pointer), ctypes.byref(out_left))
        if result == ctypes.c_size_t(-1).value:
            return ("incomplete" if ctypes.get_errno() == self.EINVAL else "invalid"), 0
        if in_left.value != 0 or 16 - out_left.value != 2:
            return "invalid", 0
        return "mapped", target.raw[0] | target.raw[1] << 8


def glibc_table(converter, name):
    """What CodePages.cpp builds from iconv alone, as code -> unit."""
    handle = converter.open(name)
    table = {}
    leads = []
    for byte in range(256):
        status, unit = converter.one(handle, bytes([byte]))
        if status == "mapped":
            table[byte] = unit
        elif status == "incomplete":
            leads.append(byte)
    for lead in leads:
        for trail in range(1, 256):
            status, unit = converter.one(handle, bytes([lead, trail]))
            if status == "mapped" and unit != 0:
                table[lead << 8 | trail] = unit
    converter.libc.iconv_close(handle)
    return table


def decodes(table, code):
    """The unit a code decodes to under the run-time rules: a mapped single
    byte is never a lead byte, so a pair under it decodes to nothing."""
    if code > 255 and (code >> 8) in table:
        return 0
    return table.get(code, 0)


def runs(differences):
    """Consecutive codes to consecutive units (or all to 0) become one run."""
    result = []
    for code in sorted(differences):
        unit = differences[code]
        if result:
            first, count, first_unit = result[-1]
            step = count if first_unit else 0
            if (code == first + count and count < 0xFFFF and
                    (first_unit + step == unit if unit else first_unit == 0)):
                result[-1][1] += 1
                continue
        result.append([code, 1, unit])
    return result


def digest(table):
    """Codes mapped and an FNV-1a checksum of every code's unit (low byte
    first), as the pinned-table test in tests/platform computes them."""
    checksum = 2166136261
    for code in range(65536):
        unit = table.get(code, 0)
        for byte in (unit & 0xFF, unit >> 8):
            checksum = ((checksum ^ byte) * 16777619) & 0xFFFFFFFF
    return len(table), checksum


def main():
    converter = Iconv()
    lines = []
    for number, name in PAGES:
        wanted = platform_table(number)
        have = glibc_table(converter, name)
        differences = {}
        for code in range(65536):
            if code > 255 and code & 0xFF == 0:
                continue
            if decodes(wanted, code) != decodes(have, code):
                differences[code] = wanted.get(code, 0)
        page_runs = runs(differences)
        print("%d: %d codes differ, %d runs; mapped %d, checksum %du" %
              ((number, len(differences), len(page_runs)) + digest(wanted)), file=sys.stderr)
        for first, count, unit in page_runs:
            lines.append("    {%d, 0x%04X, %d, 0x%04X}," % (number, first, count, unit))
    print("// Generated by scripts/gen-code-page-data.py; do not edit.")
    print("// Where glibc's code pages differ from the platform's: runs of codes that")
    print("// map to consecutive units, or to nothing when the unit is 0.")
    print('#include "platform/CodePageData.h"')
    print()
    print("namespace platform {")
    print()
    print("namespace {")
    print()
    print("constexpr CodePagePatch kPatches[] = {")
    print("\n".join(lines))
    print("};")
    print()
    print("}  // namespace")
    print()
    print("std::span<const CodePagePatch> CodePagePatches() { return kPatches; }")
    print()
    print("}  // namespace platform")


if __name__ == "__main__":
    main()
