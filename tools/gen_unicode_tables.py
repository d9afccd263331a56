#!/usr/bin/env python3
"""Generates unicode/unicode_tables.gen.cc, the constant Unicode tables of kelvara.

Inputs, pinned by version and SHA-256 (the script refuses to run on any other file):
  East_Asian_Width, Unicode 17.0.0: lookup-data.js of the npm package
    get-east-asian-width@1.7.0 (tarball get-east-asian-width-1.7.0.tgz, sha256
    371c7b094731ec5848025a7139eb05facc23cf18bd56ed8f755364e4b90ebd35, from
    `npm pack get-east-asian-width@1.7.0`). It holds the inclusive ranges of the classes
    A, F, H, Na and W generated from EastAsianWidth-17.0.0.txt, default-W ranges of
    unassigned code points included; a code point in none of them is N.
  General_Category and simple uppercase, Unicode 15.0.0: UnicodeData.txt of Debian's
    unicode-data 15.0.0.
  Simple case folding, Unicode 15.0.0: CaseFolding.txt of Debian's unicode-data 15.0.0
    (statuses C and S).

Usage:
  gen_unicode_tables.py [--eaw FILE] [--unicode-data FILE] [--case-folding FILE] OUTPUT

Standard library only; the output has no dates, so regeneration is byte-identical.
"""

import argparse
import hashlib
import os
import re
import sys

EAW_VERSION = "17.0.0"
GC_VERSION = "15.0.0"


class Input:
    def __init__(self, key, default_path, what, sha256):
        self.key = key
        self.default_path = default_path
        self.what = what
        self.sha256 = sha256


INPUTS = [
    Input("eaw", "build/unicode-inputs/package/lookup-data.js",
          "East_Asian_Width 17.0.0: npm get-east-asian-width@1.7.0, lookup-data.js",
          "46be0cad7090de371217389a1c427737a76c92190467a6af82f4adfa5196cee7"),
    Input("unicode_data", "/usr/share/unicode/UnicodeData.txt",
          "General_Category 15.0.0: Debian unicode-data 15.0.0, UnicodeData.txt",
          "806e9aed65037197f1ec85e12be6e8cd870fc5608b4de0fffd990f689f376a73"),
    Input("case_folding", "/usr/share/unicode/CaseFolding.txt",
          "Case folding 15.0.0: Debian unicode-data 15.0.0, CaseFolding.txt",
          "cdd49e55eae3bbf1f0a3f6580c974a0263cb86a6a08daa10fbf705b4808a56f7"),
]

CODE_POINTS = 0x110000
BLOCK = 256  # code points per stage2 page

# The order of the C++ enum GeneralCategory in unicode/unicode_tables.h.
CATEGORIES = ["Cn", "Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Mc", "Me", "Nd", "Nl", "No",
              "Pc", "Pd", "Ps", "Pe", "Pi", "Pf", "Po", "Sm", "Sc", "Sk", "So", "Zs",
              "Zl", "Zp", "Cc", "Cf", "Cs", "Co"]
CATEGORY_INDEX = {name: i for i, name in enumerate(CATEGORIES)}

# The order of the C++ enum WidthClass.
OTHER, ZERO, WIDE, AMBIGUOUS = 0, 1, 2, 3
WIDTH_CLASS_NAMES = ["kOther", "kZero", "kWide", "kAmbiguous"]

EAW_CLASSES = {"ambiguous": "A", "fullwidth": "F", "halfwidth": "H", "narrow": "Na",
               "wide": "W"}

# Categories whose code points occupy no column.
ZERO_WIDTH_CATEGORIES = {"Mn", "Me", "Cf"}

# Hand-made exceptions of the width rules. Each is a named rule with its reason.
# (first, last, name, reason)
ZERO_WIDTH_ADDITIONS = [
    (0x0080, 0x009F, "c1_controls",
     "C1 control functions (Cc) are never printed as a glyph"),
    (0x2028, 0x2028, "line_separator",
     "LINE SEPARATOR (Zl) ends a line; it occupies no column"),
    (0x2029, 0x2029, "paragraph_separator",
     "PARAGRAPH SEPARATOR (Zp) ends a paragraph; it occupies no column"),
    (0xFFFE, 0xFFFF, "bmp_noncharacters",
     "U+FFFE and U+FFFF are noncharacters; a terminal draws nothing for them"),
]
WIDE_ADDITIONS = [
    (0x1F1E6, 0x1F1FF, "regional_indicators",
     "regional indicator symbols are East_Asian_Width N, but terminals draw each one as "
     "a two-column glyph, so a flag of two counts four"),
]
AMBIGUOUS_REMOVALS = [
    (0xFFFD, 0xFFFD, "replacement_character",
     "U+FFFD stands in for an undecodable byte and counts one column in every mode"),
]
# Rules that the data must already satisfy; the generator checks them instead of forcing
# them, so that a wrong input file cannot slip through.
#   nonspacing_mark_1171e: U+1171E is Mn in Unicode 15.0 and so zero width (it became a
#     spacing mark later; the 15.0 category is the one that counts).
#   marks_new_after_15: marks first assigned in 16.0 or 17.0 are absent from the 15.0
#     category data and so count one column (U+0897 is the example).
# Precedence: zero width wins over wide (U+302A..U+302D are Mn and W), wide over
# ambiguous, ambiguous over other.


def fail(message):
    sys.exit("gen_unicode_tables.py: " + message)


def check(condition, message):
    if not condition:
        fail("assumption broken: " + message)


def read_pinned(path, inp):
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        fail("cannot read %s (%s): %s" % (inp.what, path, e))
    digest = hashlib.sha256(data).hexdigest()
    if digest != inp.sha256:
        fail("%s has sha256 %s, expected %s (%s); refusing to generate" %
             (path, digest, inp.sha256, inp.what))
    return data.decode("utf-8")


def check_ranges(ranges, what):
    for first, last in ranges:
        check(0 <= first <= last < CODE_POINTS, "%s range %X..%X is valid" % (what, first, last))
    for (_, last), (first, _) in zip(ranges, ranges[1:]):
        check(last < first, "%s ranges are sorted and disjoint near %X" % (what, first))


def parse_east_asian_width(text):
    """Returns a bytearray-like list: the East_Asian_Width of every code point."""
    values = {}
    for m in re.finditer(r"export const (\w+) = (\d+|\[[\d,\s]*\]);", text):
        values[m.group(1)] = m.group(2)
    eaw = ["N"] * CODE_POINTS
    all_ranges = []
    for name, cls in EAW_CLASSES.items():
        check(name + "Ranges" in values, "lookup-data.js exports %sRanges" % name)
        numbers = [int(n) for n in re.findall(r"\d+", values[name + "Ranges"])]
        check(numbers and len(numbers) % 2 == 0, "%sRanges holds pairs" % name)
        ranges = list(zip(numbers[::2], numbers[1::2]))
        check_ranges(ranges, name)
        check(int(values[name + "MinimalCodePoint"]) == ranges[0][0],
              "%sMinimalCodePoint is the first range's start" % name)
        check(int(values[name + "MaximumCodePoint"]) == ranges[-1][1],
              "%sMaximumCodePoint is the last range's end" % name)
        for first, last in ranges:
            all_ranges.append((first, last))
            for cp in range(first, last + 1):
                eaw[cp] = cls
    check_ranges(sorted(all_ranges), "East_Asian_Width (all classes)")
    # UAX #11 gives W to these unassigned blocks by default; the data must cover them.
    for first, last in [(0x3400, 0x4DBF), (0x4E00, 0x9FFF), (0xF900, 0xFAFF),
                        (0x20000, 0x2FFFD), (0x30000, 0x3FFFD)]:
        check(all(eaw[cp] == "W" for cp in range(first, last + 1)),
              "default-W range %X..%X is W" % (first, last))
    return eaw


def parse_unicode_data(text):
    """Returns (category per code point, {code point: simple uppercase})."""
    gc = ["Cn"] * CODE_POINTS
    upper = {}
    previous = -1
    pending_first = None
    for line in text.splitlines():
        if not line:
            continue
        fields = line.split(";")
        check(len(fields) == 15, "UnicodeData.txt row has 15 fields: " + line)
        cp = int(fields[0], 16)
        name, category = fields[1], fields[2]
        check(cp > previous, "UnicodeData.txt rows are sorted at %04X" % cp)
        check(category in CATEGORY_INDEX and category != "Cn",
              "known category %s at %04X" % (category, cp))
        previous = cp
        if name.endswith(", First>"):
            check(pending_first is None, "First> at %04X follows a First>" % cp)
            pending_first = (cp, name[:-len(", First>")], category)
            continue
        if name.endswith(", Last>"):
            check(pending_first is not None, "Last> at %04X has its First>" % cp)
            first, first_name, first_category = pending_first
            check(first_name == name[:-len(", Last>")] and first_category == category,
                  "First>/Last> pair at %04X matches" % cp)
            for c in range(first, cp + 1):
                gc[c] = category
            pending_first = None
            continue
        check(pending_first is None, "First> before %04X is followed by its Last>" % cp)
        gc[cp] = category
        if fields[12]:
            upper[cp] = int(fields[12], 16)
            check(upper[cp] < CODE_POINTS, "uppercase of %04X is a code point" % cp)
    check(pending_first is None, "UnicodeData.txt does not end inside a range")
    return gc, upper


def parse_case_folding(text):
    fold = {}
    for line in text.splitlines():
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        fields = [f.strip() for f in line.split(";")]
        check(len(fields) >= 3, "CaseFolding.txt row has code; status; mapping: " + line)
        status = fields[1]
        check(status in ("C", "F", "S", "T"), "known case folding status " + status)
        if status not in ("C", "S"):
            continue
        targets = fields[2].split()
        check(len(targets) == 1, "simple folding of %s maps to one code point" % fields[0])
        cp = int(fields[0], 16)
        check(cp not in fold, "one simple folding for %04X" % cp)
        fold[cp] = int(targets[0], 16)
    return fold


def width_classes(eaw, gc):
    check(gc[0x1171E] == "Mn", "nonspacing_mark_1171e: U+1171E is Mn in the 15.0 data")
    check(gc[0x0897] == "Cn", "marks_new_after_15: U+0897 is unassigned in the 15.0 data")
    check(eaw[0xFFFD] == "A", "replacement_character: U+FFFD is ambiguous in the data")
    check(all(eaw[cp] == "N" for cp in range(0x1F1E6, 0x1F200)),
          "regional_indicators: the data gives them N")
    check(all(gc[cp] not in ZERO_WIDTH_CATEGORIES for cp in range(0x4E00, 0xA000)),
          "cjk_unified_fast_path: U+4E00..U+9FFF hold no zero-width code point (the width "
          "code answers them as wide without the tables)")
    classes = bytearray(CODE_POINTS)
    for cp in range(CODE_POINTS):
        if gc[cp] in ZERO_WIDTH_CATEGORIES:
            classes[cp] = ZERO
        elif eaw[cp] in ("W", "F"):
            classes[cp] = WIDE
        elif eaw[cp] == "A":
            classes[cp] = AMBIGUOUS
    for first, last, _, _ in WIDE_ADDITIONS:
        for cp in range(first, last + 1):
            if classes[cp] != ZERO:
                classes[cp] = WIDE
    for first, last, _, _ in AMBIGUOUS_REMOVALS:
        for cp in range(first, last + 1):
            if classes[cp] == AMBIGUOUS:
                classes[cp] = OTHER
    for first, last, _, _ in ZERO_WIDTH_ADDITIONS:
        for cp in range(first, last + 1):
            classes[cp] = ZERO
    return classes


def build_stages(values):
    """Two-stage pages: stage1[cp >> 8] names a page; stage2 holds the pages."""
    pages = {}
    stage1 = []
    stage2 = []
    for start in range(0, CODE_POINTS, BLOCK):
        page = tuple(values[start:start + BLOCK])
        if page not in pages:
            pages[page] = len(pages)
            stage2.extend(page)
        stage1.append(pages[page])
    return stage1, stage2


def format_array(ctype, name, values, per_line=16):
    lines = ["const %s %s[%d] = {" % (ctype, name, len(values))]
    for i in range(0, len(values), per_line):
        lines.append("    " + ", ".join(str(v) for v in values[i:i + per_line]) + ",")
    lines.append("};")
    return "\n".join(lines)


def property_records(gc, upper, fold):
    """Returns (distinct records, the record index of every code point); a record is
    (category index, uppercase delta, folding delta)."""
    records = {}
    record_list = []
    per_cp = []
    for cp in range(CODE_POINTS):
        record = (CATEGORY_INDEX[gc[cp]], upper.get(cp, cp) - cp, fold.get(cp, cp) - cp)
        if record not in records:
            records[record] = len(record_list)
            record_list.append(record)
        per_cp.append(records[record])
    check(len(record_list) < 65536, "property records fit 16 bits")
    return record_list, per_cp


def check_ascii(classes, upper, fold):
    """The accessors answer ASCII without the tables; the data must agree with them."""
    check(all(classes[cp] == OTHER for cp in range(0x80)), "ASCII is all class other")
    check(all(upper.get(cp, cp) == (cp - 32 if 0x61 <= cp <= 0x7A else cp)
              for cp in range(0x80)), "ASCII uppercase is a..z only")
    check(all(fold.get(cp, cp) == (cp + 32 if 0x41 <= cp <= 0x5A else cp)
              for cp in range(0x80)), "ASCII folding is A..Z only")


def render_banner(inputs):
    out = ["// Generated by tools/gen_unicode_tables.py. DO NOT EDIT: change the generator and",
           "// regenerate (tools/README.md).",
           "//",
           "// Inputs:"]
    for inp in inputs:
        out.append("//   %s" % inp.what)
        out.append("//     sha256 %s" % inp.sha256)
    out += ["//",
            "// Width rules applied on top of the data (named in the generator):",
            "//   zero: General_Category Mn, Me, Cf; " +
            ", ".join(r[2] for r in ZERO_WIDTH_ADDITIONS),
            "//   wide: East_Asian_Width W, F; " + ", ".join(r[2] for r in WIDE_ADDITIONS),
            "//   ambiguous: East_Asian_Width A, except " +
            ", ".join(r[2] for r in AMBIGUOUS_REMOVALS),
            "//   precedence: zero, wide, ambiguous, other",
            "",
            '#include <cstdint>',
            "",
            '#include "unicode/unicode_tables.h"',
            "",
            "// clang-format off",
            "namespace kelvara::unicode {",
            "",
            'const char kEastAsianWidthVersion[] = "%s";' % EAW_VERSION,
            'const char kGeneralCategoryVersion[] = "%s";' % GC_VERSION,
            ""]
    return out


def render_properties(gc, upper, fold):
    """The category and case records, their pages and Lookup, in an unnamed namespace."""
    record_list, per_cp = property_records(gc, upper, fold)
    # One byte per code point while the records allow it keeps the pages small.
    stage2_type = "std::uint8_t" if len(record_list) <= 256 else "std::uint16_t"
    stage1, stage2 = build_stages(per_cp)
    check(len(stage2) // BLOCK < 65536, "pages fit 16 bits")
    ascii_categories = [CATEGORY_INDEX[gc[cp]] for cp in range(0x80)]
    out = ["namespace {",
           "",
           "struct Properties {",
           "  std::uint8_t category;     // GeneralCategory",
           "  std::int32_t upper_delta;  // SimpleUppercase(c) - c",
           "  std::int32_t fold_delta;   // SimpleCaseFold(c) - c",
           "};",
           "",
           "const Properties kProperties[%d] = {" % len(record_list)]
    out += ["    {%d, %d, %d}," % record for record in record_list]
    out += ["};",
            "",
            "// Page of code point c: kStage1[c >> 8]; its record: kStage2[page * %d + (c & 0xFF)]."
            % BLOCK,
            format_array("std::uint16_t", "kStage1", stage1),
            "",
            format_array(stage2_type, "kStage2", stage2),
            "",
            format_array("std::uint8_t", "kAsciiCategory", ascii_categories),
            "",
            "const Properties& Lookup(char32_t c) {",
            "  return kProperties[kStage2[static_cast<std::uint32_t>(kStage1[c >> 8]) * %du + (c & 0xFFu)]];"
            % BLOCK,
            "}",
            "",
            "}  // namespace",
            ""]
    return out


def render_width(classes):
    # The width class has pages of its own: it is looked up for every code point measured,
    # so its pages are small and its accessor is inline (unicode/unicode_tables.h).
    width_stage1, width_stage2 = build_stages(list(classes))
    check(len(width_stage2) // BLOCK <= 256, "width pages fit the 8-bit stage1")
    return ["namespace internal {",
            "",
            "// WidthClass of code point c: kWidthStage2[kWidthStage1[c >> 8] * %d + (c & 0xFF)]."
            % BLOCK,
            format_array("std::uint8_t", "kWidthStage1", width_stage1),
            "",
            format_array("std::uint8_t", "kWidthStage2", width_stage2, per_line=32),
            "",
            "}  // namespace internal",
            ""]


# The accessors: ASCII answered in code, beyond U+10FFFF the code point itself (or Cn).
ACCESSORS = """\
GeneralCategory GeneralCategoryOf(char32_t c) {
  if (c < 0x80) {
    return static_cast<GeneralCategory>(kAsciiCategory[c]);
  }
  if (c > 0x10FFFF) {
    return GeneralCategory::kCn;
  }
  return static_cast<GeneralCategory>(Lookup(c).category);
}

char32_t SimpleUppercase(char32_t c) {
  if (c < 0x80) {
    return c >= U'a' && c <= U'z' ? c - 0x20 : c;
  }
  if (c > 0x10FFFF) {
    return c;
  }
  return static_cast<char32_t>(static_cast<std::int32_t>(c) + Lookup(c).upper_delta);
}

char32_t SimpleCaseFold(char32_t c) {
  if (c < 0x80) {
    return c >= U'A' && c <= U'Z' ? c + 0x20 : c;
  }
  if (c > 0x10FFFF) {
    return c;
  }
  return static_cast<char32_t>(static_cast<std::int32_t>(c) + Lookup(c).fold_delta);
}

}  // namespace kelvara::unicode
// clang-format on
"""


def render(inputs, classes, gc, upper, fold):
    """The whole generated file."""
    check_ascii(classes, upper, fold)
    out = render_banner(inputs) + render_properties(gc, upper, fold) + render_width(classes)
    return "\n".join(out) + "\n" + ACCESSORS


def write(path, text):
    directory = os.path.dirname(path)
    if directory:
        os.makedirs(directory, exist_ok=True)
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for inp in INPUTS:
        parser.add_argument("--" + inp.key.replace("_", "-"), default=inp.default_path,
                            help="%s (default %s)" % (inp.what, inp.default_path))
    parser.add_argument("output", help="path of the generated C++ file")
    args = parser.parse_args()

    texts = {inp.key: read_pinned(getattr(args, inp.key), inp) for inp in INPUTS}
    eaw = parse_east_asian_width(texts["eaw"])
    gc, upper = parse_unicode_data(texts["unicode_data"])
    fold = parse_case_folding(texts["case_folding"])
    classes = width_classes(eaw, gc)
    write(args.output, render(INPUTS, classes, gc, upper, fold))


if __name__ == "__main__":
    main()
