#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target from the byte vectors of the
test suite: every hex string in tests/**/*.cpp ("0A 03 61 62 63", adjacent
literals joined as C++ joins them).

Usage: fuzz/seed_corpus.py OUTPUT_DIR
Writes OUTPUT_DIR/<target>/<sha1> for each target. The any-message target
reads two type-choosing bytes first: each vector goes in under a few
different types. The property-list target starts from the project's
Info.plist files (XML) and the vectors that are binary property lists.
"""
import hashlib
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HEX_LITERAL = r'"(?:[0-9A-Fa-f]{2}\s*)+"'
VECTOR = re.compile(HEX_LITERAL + r'(?:\s*' + HEX_LITERAL + r')*')
TYPES_PER_VECTOR = 4


def vectors():
    found = set()
    for directory, _, files in os.walk(os.path.join(ROOT, "tests")):
        for name in files:
            if not name.endswith(".cpp"):
                continue
            with open(os.path.join(directory, name), encoding="utf-8") as f:
                source = f.read()
            for match in VECTOR.finditer(source):
                digits = re.sub(r'[\s"]', "", match.group(0))
                found.add(bytes.fromhex(digits))
    return sorted(found)


def property_lists():
    found = []
    for directory, folders, files in os.walk(ROOT):
        # Build trees and hidden folders hold copies, or nothing of ours.
        folders[:] = [f for f in folders if not f.startswith(("build", "."))]
        for name in files:
            if name.endswith((".plist", ".plist.in")):
                with open(os.path.join(directory, name), "rb") as f:
                    found.append(f.read())
    return found


def write(directory, data):
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, hashlib.sha1(data).hexdigest()), "wb") as f:
        f.write(data)


def main():
    out = sys.argv[1]
    found = vectors()
    for data in found:
        write(os.path.join(out, "ad_response_batch_fuzzer"), data)
        write(os.path.join(out, "empty_fuzzer"), data)
        first = int.from_bytes(hashlib.sha1(data).digest()[:2], "big") & 0x7FFF
        for k in range(TYPES_PER_VECTOR):
            choice = (first + 211 * k) & 0x7FFF
            write(os.path.join(out, "any_message_fuzzer"), choice.to_bytes(2, "big") + data)
    for data in property_lists() + [v for v in found if v.startswith(b"bplist00")]:
        write(os.path.join(out, "property_list_fuzzer"), data)
    print(f"seed corpus: {len(found)} vectors from the tests")


if __name__ == "__main__":
    main()
