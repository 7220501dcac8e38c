#!/usr/bin/env python3
"""Every relative link of the project's Markdown pages leads somewhere: the file or folder
exists, and an anchor (#name) names a heading of the page it points to. A path of the source
tree named in backticks (`tests/window/qt/GuiKit.cpp`) exists too, so a moved file leaves
no stale name behind, and a function named in a table row beside such files
(`TCommThread::runToEnd`, `saveReport()`) is there in one of them, so a renamed function or
member does neither."""
import os
import re
import sys

LINK = re.compile(r"(?<!!)\[[^\]]*\]\(([^)\s]+)\)")
HEADING = re.compile(r"^#{1,6}\s+(.*?)\s*#*\s*$")
FENCE = re.compile(r"^\s*```")
CODE = re.compile(r"`([^`\s]+)`")
# A function as the tables name one: Class::name, or name() for a free function.
FUNCTION = re.compile(r"^(?:([A-Za-z_]\w*)::)+([A-Za-z_]\w*)$|^([A-Za-z_]\w*)\(\)$")


def pages(root):
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if not d.startswith((".", "build"))]
        for name in files:
            if name.endswith(".md"):
                yield os.path.join(folder, name)


def outside_fences(path):
    fenced = False
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if FENCE.match(line):
                fenced = not fenced
            elif not fenced:
                yield number, line


def anchor(heading):
    """The anchor a Markdown renderer gives a heading: lower case, punctuation dropped,
    spaces as hyphens."""
    text = re.sub(r"[^\w\- ]", "", heading.lower())
    return text.replace(" ", "-")


def anchors(path):
    return {anchor(m.group(1)) for _, line in outside_fences(path) if (m := HEADING.match(line))}


def broken_links(root):
    for page in pages(root):
        for number, line in outside_fences(page):
            for target in LINK.findall(line):
                if re.match(r"^[a-z]+:", target):
                    continue  # a web address or mail link: not checked offline
                file_part, _, name = target.partition("#")
                path = os.path.normpath(os.path.join(os.path.dirname(page), file_part)) if file_part else page
                where = f"{os.path.relpath(page, root)}:{number}: {target}"
                if not os.path.exists(path):
                    yield f"{where}: no such file"
                elif name and (not path.endswith(".md") or name not in anchors(path)):
                    yield f"{where}: no heading #{name}"


def stale_paths(root):
    """Backticked names that start with a top folder of the tree but name nothing there."""
    tops = {d for d in os.listdir(root) if os.path.isdir(os.path.join(root, d)) and not d.startswith((".", "build"))}
    for page in pages(root):
        for number, line in outside_fences(page):
            for name in CODE.findall(line):
                path = name.rstrip(".,:;").split(":")[0]
                if "/" not in path or path.split("/")[0] not in tops or re.search(r"[*<>{}$]", path):
                    continue
                if not os.path.exists(os.path.join(root, path)):
                    yield f"{os.path.relpath(page, root)}:{number}: `{name}`: no such path"


def source_text(root, name):
    path = os.path.join(root, name.rstrip(".,:;"))
    if "/" not in name or not os.path.isfile(path):
        return None
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def names_it(match, text):
    """A member (Class::name): the class and the name in one file; a free function: name(."""
    owner, member, free = match.groups()
    if free:
        return re.search(r"\b" + re.escape(free) + r"\s*\(", text) is not None
    return all(re.search(r"\b" + re.escape(word) + r"\b", text) for word in (owner, member))


def stale_functions(root):
    """Functions named in a table row that names source files, found in none of them."""
    for page in pages(root):
        for number, line in outside_fences(page):
            if not line.lstrip().startswith("|"):
                continue
            names = CODE.findall(line)
            texts = [t for t in (source_text(root, n) for n in names) if t is not None]
            if not texts:
                continue
            for name in names:
                m = FUNCTION.match(name)
                if not m:
                    continue
                if not any(names_it(m, text) for text in texts):
                    yield f"{os.path.relpath(page, root)}:{number}: `{name}`: in none of the row's files"


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
    root = os.path.abspath(root)
    broken = list(broken_links(root)) + list(stale_paths(root)) + list(stale_functions(root))
    for line in broken:
        print(line)
    print(f"{len(broken)} broken link(s), stale path(s) or function(s)")
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
