#!/usr/bin/env python3
"""The job as a user would script it: set the code-page byte (offset 19) of
every *.znf drawing below a folder that carries a known version tag.

    job.py FOLDER INDEX
"""
import os
import sys

TAGS = {b"QV1014", b"QV1015", b"QV1018", b"QV1021"}


def main():
    folder, index = sys.argv[1], int(sys.argv[2])
    new = bytes([index])
    found = rewritten = 0
    for dirpath, _dirnames, filenames in os.walk(folder):
        for name in filenames:
            if not name.lower().endswith(".znf"):
                continue
            found += 1
            with open(os.path.join(dirpath, name), "r+b") as f:
                if f.read(6) not in TAGS:
                    continue
                f.seek(19)
                if f.read(1) == new:
                    continue
                f.seek(19)
                f.write(new)
                rewritten += 1
    print(f"{found} drawings found, {rewritten} rewritten")


if __name__ == "__main__":
    main()
