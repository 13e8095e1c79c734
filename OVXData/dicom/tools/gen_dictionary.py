#!/usr/bin/env python3
"""Generates the built-in data dictionary tables (DicomDictionaryTables.cpp).

Source: the DICOM data dictionary as GDCM's Debian package ships it
(/usr/share/gdcm-3.0/XML/Part6.xml with Part7a.xml for the command group).

The command, file meta, directory, curve and overlay tables hold exactly the
attributes listed below with the VRs listed below. The main table holds every
attribute of the groups in MAIN_GROUPS whose VR is one of VR_SET, with a
group-length row (gggg,0000) UL per group, plus (FFFC,FFFC). Attributes with
more than one VR take the choice in MULTI_VR_CHOICE; multi-VR attributes not
named there are left out.

Usage: gen_dictionary.py [Part6.xml] > ../src/DicomDictionaryTables.cpp
"""
import re
import sys
from pathlib import Path

VR_SET = {"AE", "AS", "AT", "CS", "DA", "DS", "FD", "FL", "IS", "LO", "LT", "OB",
          "OW", "PN", "SH", "SL", "SQ", "SS", "ST", "TM", "UI", "UL", "US"}

MAIN_GROUPS = [0x0008, 0x0010, 0x0018, 0x0020, 0x0028, 0x0032, 0x0038, 0x0040,
               0x0050, 0x0054, 0x0088, 0x2000, 0x2010, 0x2020, 0x2030, 0x2040,
               0x2050, 0x2100, 0x2110, 0x2120, 0x2130, 0x3002, 0x3004, 0x3006,
               0x300A, 0x300C, 0x300E, 0x4008, 0x7FE0]

MULTI_VR_CHOICE = {
    0x7FE00010: "OB", 0x50003000: "OB", 0x5000200C: "OW", 0x60003000: "OW",
    0x00280106: "US", 0x00280107: "US", 0x00280108: "US", 0x00280109: "US",
    0x00280110: "US", 0x00280111: "US", 0x00280120: "US", 0x00281101: "US",
    0x00281102: "US", 0x00281103: "US", 0x00283002: "US", 0x00283006: "SS",
    0x00281201: "OW", 0x00281202: "OW", 0x00281203: "OW", 0x00281221: "OW",
    0x00281222: "OW", 0x00281223: "OW", 0xFFFCFFFC: "OB",
}

FIXED_TABLES = {
    "kCommandRows": "0000,0000 UL;0000,0002 UI;0000,0003 UI;0000,0100 US;0000,0110 US;"
                    "0000,0120 US;0000,0600 AE;0000,0700 US;0000,0800 US;0000,0900 US;"
                    "0000,0901 AT;0000,0902 LO;0000,0903 US;0000,1000 UI;0000,1001 UI;"
                    "0000,1002 US;0000,1005 AT;0000,1008 US;0000,1020 US;0000,1021 US;"
                    "0000,1022 US;0000,1023 US;0000,1030 AE;0000,1031 US",
    "kFileMetaRows": "0002,0000 UL;0002,0001 OB;0002,0002 UI;0002,0003 UI;0002,0010 UI;"
                     "0002,0012 UI;0002,0013 SH;0002,0016 AE;0002,0100 UI;0002,0102 OB",
    "kDirectoryRows": "0004,0000 UL;0004,1130 CS;0004,1141 CS;0004,1142 CS;0004,1200 UL;"
                      "0004,1202 UL;0004,1212 US;0004,1220 SQ;0004,1400 UL;0004,1410 US;"
                      "0004,1420 UL;0004,1430 CS;0004,1432 UI;0004,1500 CS;0004,1504 UL;"
                      "0004,1510 UI;0004,1511 UI;0004,1512 UI;0004,1600 UL",
    "kCurveRows": "5000,0000 UL;5000,0005 US;5000,0010 US;5000,0020 CS;5000,0022 LO;"
                  "5000,0030 SH;5000,0040 SH;5000,0103 US;5000,0104 US;5000,0105 US;"
                  "5000,0106 SH;5000,0110 US;5000,0112 US;5000,0114 US;5000,2000 US;"
                  "5000,2002 US;5000,2004 US;5000,2006 UL;5000,2008 UL;5000,200A UL;"
                  "5000,200C OW;5000,200E LT;5000,2500 LO;5000,2600 SQ;5000,2610 US;"
                  "5000,3000 OB",
    "kOverlayRows": "6000,0000 UL;6000,0010 US;6000,0011 US;6000,0012 US;6000,0015 IS;"
                    "6000,0022 LO;6000,0040 CS;6000,0045 LO;6000,0050 SS;6000,0051 US;"
                    "6000,0052 US;6000,0100 US;6000,0102 US;6000,1301 IS;6000,1302 DS;"
                    "6000,1303 DS;6000,1500 LO;6000,3000 OW",
}


def compact_name(name, tag):
    if tag == 0x00200062:
        return "Image Laterality"
    return re.sub(r"\s+", "", name)


def parse_entries(path):
    names = {}
    rows = {}
    # The files use external entities, so the entries are taken with a
    # pattern instead of an XML parser.
    for match in re.finditer(r"<entry\b([^>]*)>", Path(path).read_text(encoding="utf-8")):
        entry = dict(re.findall(r'(\w+)="([^"]*)"', match.group(1)))
        group = entry.get("group").upper()
        element = entry.get("element").upper()
        # Repeating groups are keyed with their first group (5000, 6000).
        group = group.replace("XX", "00")
        if "X" in element or "X" in group:
            continue
        tag = int(group, 16) << 16 | int(element, 16)
        names.setdefault(tag, entry.get("name") or "")
        rows.setdefault(tag, entry.get("vr") or "")
    return names, rows


def vr_code(vr):
    return ord(vr[0]) | ord(vr[1]) << 8


def emit_table(out, symbol, rows, names):
    out.append(f"const DictionaryRow {symbol}[] = {{")
    for tag, vr in rows:
        name = names.get(tag, "")
        if not name and (tag & 0xFFFF) == 0:
            name = "Group Length"
        text = compact_name(name, tag).replace("\\", "\\\\").replace('"', '\\"')
        out.append(f'    {{0x{tag:08X}u, 0x{vr_code(vr):04X}u, "{text}"}},  // {vr}')
    out.append("};")
    out.append(f"const std::size_t {symbol}Count = sizeof({symbol}) / sizeof({symbol}[0]);")
    out.append("")


def main():
    part6 = Path(sys.argv[1] if len(sys.argv) > 1 else "/usr/share/gdcm-3.0/XML/Part6.xml")
    names, vrs = parse_entries(part6)
    part7 = part6.with_name("Part7a.xml")
    if part7.exists():
        n7, _ = parse_entries(part7)
        for tag, name in n7.items():
            names.setdefault(tag, name)

    main_rows = []
    for group in MAIN_GROUPS:
        main_rows.append((group << 16, "UL"))
        for tag in sorted(t for t in vrs if t >> 16 == group and t & 0xFFFF):
            vr = vrs[tag]
            if tag in MULTI_VR_CHOICE:
                vr = MULTI_VR_CHOICE[tag]
            if vr not in VR_SET:
                continue
            # The pixel group keeps only its group length and the pixel data.
            if group == 0x7FE0 and tag != 0x7FE00010:
                continue
            main_rows.append((tag, vr))
    main_rows.append((0xFFFCFFFC, MULTI_VR_CHOICE[0xFFFCFFFC]))
    names.setdefault(0xFFFCFFFC, "Data Set Trailing Padding")

    out = ["// Generated by OVXData/dicom/tools/gen_dictionary.py from the DICOM data",
           "// dictionary; do not edit by hand.",
           "#include \"DicomDictionaryTables.h\"",
           "",
           "namespace dicom_tables {",
           ""]
    for symbol, spec in FIXED_TABLES.items():
        rows = []
        for item in spec.split(";"):
            tag_text, vr = item.split()
            group, element = tag_text.split(",")
            rows.append((int(group, 16) << 16 | int(element, 16), vr))
        emit_table(out, symbol, rows, names)
    emit_table(out, "kMainRows", main_rows, names)
    out.append("}  // namespace dicom_tables")
    print("\n".join(out))
    counts = {}
    for tag, _ in main_rows:
        counts[tag >> 16] = counts.get(tag >> 16, 0) + 1
    print(f"main rows: {len(main_rows)} " +
          " ".join(f"{g:04X}:{c}" for g, c in sorted(counts.items())), file=sys.stderr)


if __name__ == "__main__":
    main()
