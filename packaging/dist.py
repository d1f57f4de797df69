#!/usr/bin/env python3
"""Packs what a lab installs into one zip (make dist):

    packaging/dist.py SOURCE_DIR WIN32_BUILD_DIR WIN64_BUILD_DIR ZIP

The zip holds one folder, velmor-VERSION, with both widths' libraries and
reading tool, the host declarations, the two guides and the SHA-256 sum of
every other file.  The same sources give the same bytes: the entries come in
a fixed order, all with the time of the last commit and the same attributes.
"""
import hashlib
import os
import subprocess
import sys
import time
import zipfile

# Each width's folder: these files of that width's build folder.
PROGRAMS = ("driver/velmor_1.dll", "driver/velmor_2.dll", "lab/velread/velread.exe", "lab/velpanel/velpanel.exe")
DECLARATIONS = ("velmor.h", "velmor.pas", "velmor.bas", "velmor.py")
# French first: most of the people the driver is for read French.
GUIDES = ("LISEZMOI.txt", "README.txt")
SUMS = "SHA256SUMS.txt"


def fail(message):
    sys.stderr.write("dist: " + message + "\n")
    sys.exit(1)


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError as error:
        fail("cannot read %s: %s (make dist builds it)" % (path, error.strerror))


# Notepad of every Windows version shows the guides right: UTF-8 marked as
# such, and CR LF line ends.
def guide_text(path, version):
    text = read(path).decode("utf-8").replace("@VERSION@", version)
    return b"\xef\xbb\xbf" + text.replace("\r\n", "\n").replace("\n", "\r\n").encode("utf-8")


# The time of the last commit, so a rebuild of the same sources gives the same
# zip; SOURCE_DATE_EPOCH overrides it, and without either the zip format's
# earliest time is used.
def entry_time(source_dir):
    seconds = os.environ.get("SOURCE_DATE_EPOCH")
    if seconds is None:
        try:
            seconds = subprocess.run(["git", "-C", source_dir, "log", "-1", "--format=%ct"],
                                     capture_output=True, text=True, check=True).stdout.strip()
        except (OSError, subprocess.CalledProcessError):
            seconds = None
    if not seconds:
        return (1980, 1, 1, 0, 0, 0)
    moment = time.gmtime(max(int(seconds), 315532800))
    # The format keeps even seconds only.
    return moment[:5] + (moment.tm_sec // 2 * 2,)


def main(argv):
    if len(argv) != 5:
        fail("usage: dist.py SOURCE_DIR WIN32_BUILD_DIR WIN64_BUILD_DIR ZIP")
    source_dir, win32_dir, win64_dir, zip_path = argv[1:]
    version = read(os.path.join(source_dir, "VERSION")).decode("ascii").strip()
    top = "velmor-" + version + "/"

    files = []  # (name in the zip, bytes)
    for guide in GUIDES:
        files.append((guide, guide_text(os.path.join(source_dir, "guide", guide), version)))
    for folder, build_dir in (("32-bit", win32_dir), ("64-bit", win64_dir)):
        for program in PROGRAMS:
            files.append((folder + "/" + os.path.basename(program), read(os.path.join(build_dir, program))))
    for name in DECLARATIONS:
        files.append(("declarations/" + name, read(os.path.join(source_dir, "driver", name))))
    sums = "".join("%s  %s\n" % (hashlib.sha256(data).hexdigest(), name) for name, data in files)
    files.append((SUMS, sums.encode("ascii")))

    stamp = entry_time(source_dir)
    os.makedirs(os.path.dirname(zip_path) or ".", exist_ok=True)
    partial = zip_path + ".partial"
    with zipfile.ZipFile(partial, "w") as archive:
        for name, data in files:
            entry = zipfile.ZipInfo(top + name, date_time=stamp)
            entry.compress_type = zipfile.ZIP_DEFLATED
            entry.create_system = 0  # MS-DOS attributes: what Windows reads
            entry.external_attr = 0x20  # "archive", an ordinary file
            archive.writestr(entry, data, compresslevel=9)
    os.replace(partial, zip_path)
    print("dist: wrote %s (%d files)" % (zip_path, len(files)))


if __name__ == "__main__":
    main(sys.argv)
