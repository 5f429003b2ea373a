"""Checks the README and the documents under docs/ as a reader meets them:
every relative link names a file of the tree, every link to a heading
(`file.md#heading`, `#heading`) names a heading of that file as the web view
anchors it (lower case, punctuation dropped, spaces as hyphens), and the
README stays a landing page: under 25,000 characters.

Usage: python3 docs_links.py <README.md> <document>...

Prints one line per failed link and the count at the end; exits 1 when a link
or the README's length failed.
"""

import os
import re
import sys

README_LIMIT = 25000  # characters


def anchors(path):
    found = set()
    with open(path, encoding="utf-8") as f:
        for line in f:
            heading = re.match(r"^#+\s+(.*)", line)
            if heading:
                text = re.sub(r"[^\w\- ]", "", heading.group(1).strip().lower())
                found.add(text.replace(" ", "-"))
    return found


readme, *others = sys.argv[1:]
failed = 0
checked = 0
for document in [readme] + others:
    with open(document, encoding="utf-8") as f:
        text = f.read()
    for link in re.findall(r"\]\(([^)\s]+)\)", text):
        if re.match(r"^[a-z]+://", link):
            continue
        checked += 1
        target, _, anchor = link.partition("#")
        path = os.path.normpath(os.path.join(os.path.dirname(document), target)) if target else document
        if not os.path.exists(path):
            failed += 1
            print(f"FAILED  {os.path.basename(document)}: the link {link} names no file")
        elif anchor and path.endswith(".md") and anchor not in anchors(path):
            failed += 1
            print(f"FAILED  {os.path.basename(document)}: the link {link} names no heading of {target or 'itself'}")

with open(readme, encoding="utf-8") as f:
    length = len(f.read())
checked += 1
if length >= README_LIMIT:
    failed += 1
    print(f"FAILED  the README has {length} characters; a landing page stays under {README_LIMIT}")
print(f"links and length: {checked}, failed: {failed}")
sys.exit(1 if failed else 0)
