#!/usr/bin/env python3
"""Makes a zip again from its own files, in name order, every file with the
same time and its permission bits and nothing else: two builds of one commit
then give the same bytes. CPack stores the files in the order the folder
lists them, with the build's times, and its archive library adds access and
change times that no build can set.

    reproducible-zip.py ZIP SECONDS
"""
import sys
import time
import zipfile


def main():
    path, seconds = sys.argv[1], int(sys.argv[2])
    # A zip's times are from 1980 on.
    stamp = time.gmtime(max(seconds, 315532800))[:6]
    with zipfile.ZipFile(path) as source:
        entries = [(info, source.read(info)) for info in source.infolist() if not info.is_dir()]
    entries.sort(key=lambda entry: entry[0].filename)
    with zipfile.ZipFile(path, "w") as target:
        for old, data in entries:
            info = zipfile.ZipInfo(old.filename, stamp)
            info.create_system = 3
            info.external_attr = old.external_attr & 0xFFFF0000
            info.compress_type = zipfile.ZIP_DEFLATED
            target.writestr(info, data, compresslevel=9)


if __name__ == "__main__":
    main()
