#!/usr/bin/env python3
"""Checks the zip of make dist as a lab receives it:

    tests/dist/check_zip.py dist/velmor-VERSION.zip

Its one folder holds exactly the expected files; SHA256SUMS.txt gives every
other file's true sum; each DLL and program is of its folder's width and
names that width and the version in its version resource; the guides carry
the version; every entry has the same time.
"""
import hashlib
import os
import re
import struct
import sys
import zipfile

WIDTH_FOLDERS = {"32-bit": 0x14C, "64-bit": 0x8664}  # folder: PE machine
PROGRAMS = ("velmor_1.dll", "velmor_2.dll", "velread.exe", "velpanel.exe")
OTHERS = ("LISEZMOI.txt", "README.txt", "SHA256SUMS.txt", "declarations/velmor.h",
          "declarations/velmor.pas", "declarations/velmor.bas", "declarations/velmor.py")


def pe_machine(data):
    if data[:2] != b"MZ":
        return None
    header = struct.unpack_from("<I", data, 0x3C)[0]
    if data[header:header + 4] != b"PE\0\0":
        return None
    return struct.unpack_from("<H", data, header + 4)[0]


def check(zip_path):
    problems = []
    match = re.search(r"velmor-([0-9]+\.[0-9]+\.[0-9]+)\.zip$", zip_path)
    if not match:
        return ["the zip's name %s carries no version" % zip_path]
    version = match.group(1)
    top = "velmor-%s/" % version
    with zipfile.ZipFile(zip_path) as archive:
        entries = archive.infolist()
        files = {}
        for entry in entries:
            if not entry.filename.startswith(top):
                problems.append("%s lies outside the folder %s" % (entry.filename, top))
                continue
            files[entry.filename[len(top):]] = archive.read(entry)
        if len({entry.date_time for entry in entries}) != 1:
            problems.append("the entries have different times")

    wanted = set(OTHERS) | {folder + "/" + name for folder in WIDTH_FOLDERS for name in PROGRAMS}
    for name in sorted(wanted - set(files)):
        problems.append("missing: " + name)
    for name in sorted(set(files) - wanted):
        problems.append("unexpected: " + name)

    summed = {}
    for line in files.get("SHA256SUMS.txt", b"").decode("ascii").splitlines():
        digest, _, name = line.partition("  ")
        summed[name] = digest
    for name, data in sorted(files.items()):
        if name == "SHA256SUMS.txt":
            continue
        if name not in summed:
            problems.append("no sum for " + name)
        elif summed[name] != hashlib.sha256(data).hexdigest():
            problems.append("wrong sum for " + name)
    for name in sorted(set(summed) - set(files)):
        problems.append("a sum for a file not in the zip: " + name)

    for folder, machine in WIDTH_FOLDERS.items():
        width = folder.split("-")[0]
        for name in PROGRAMS:
            data = files.get(folder + "/" + name)
            if data is None:
                continue
            found = pe_machine(data)
            if found != machine:
                problems.append("%s/%s is for machine %s, not %s" % (folder, name, found and hex(found), folder))
            for text in (version, width + " bits", width + "-bit"):
                if text.encode("utf-16-le") not in data:
                    problems.append("%s/%s: its version resource does not say '%s'" % (folder, name, text))

    for guide in ("LISEZMOI.txt", "README.txt"):
        text = files.get(guide, b"").decode("utf-8-sig", "replace")
        if version not in text:
            problems.append(guide + " does not give the version")
    return problems


def main():
    if len(sys.argv) != 2 or not os.path.isfile(sys.argv[1]):
        sys.stderr.write("usage: check_zip.py dist/velmor-VERSION.zip (make dist writes it)\n")
        return 2
    problems = check(sys.argv[1])
    for problem in problems:
        print("check_zip: " + problem)
    if problems:
        return 1
    print("check_zip: %s: files, sums, widths and versions as they should be" % sys.argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main())
