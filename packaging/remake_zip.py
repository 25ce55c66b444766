#!/usr/bin/env python3
"""Makes the Windows zip again from its staging tree, the same bytes for the
same files (packaging/release_files.cmake runs it):

    remake_zip.py ARCHIVE FOLDER TOP SECONDS

ARCHIVE holds FOLDER/TOP and all below it as TOP/..., the folder first and
then the names in byte order; every entry dated SECONDS (the commit's time),
in UTC, with fixed modes and no extra fields. cpack's own zip dates entries
in the builder's time zone and records the builder's uid and gid.
"""

import os
import sys
import time
import zipfile


def entry(name, stamp, mode):
    info = zipfile.ZipInfo(name, date_time=stamp)
    info.create_system = 3  # Unix, so that the modes below are read
    info.external_attr = mode << 16
    info.compress_type = zipfile.ZIP_DEFLATED
    return info


def main():
    archive, folder, top, seconds = sys.argv[1:]
    stamp = time.gmtime(int(seconds))[:6]
    names = []
    for parent, folders, files in os.walk(os.path.join(folder, top)):
        relative = os.path.relpath(parent, folder)
        names += [os.path.join(relative, name) + "/" for name in folders]
        names += [os.path.join(relative, name) for name in files]
    with zipfile.ZipFile(archive, "w", compresslevel=9) as made:
        made.writestr(entry(top + "/", stamp, 0o40755), b"")
        for name in sorted(names, key=os.fsencode):
            if name.endswith("/"):
                made.writestr(entry(name, stamp, 0o40755), b"")
                continue
            path = os.path.join(folder, name)
            mode = 0o100755 if os.access(path, os.X_OK) else 0o100644
            with open(path, "rb") as source:
                made.writestr(entry(name, stamp, mode), source.read())


if __name__ == "__main__":
    main()
