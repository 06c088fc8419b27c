"""Keeps the code in README.md and docs/*.md true of the tree: every fenced block must follow a line
that says how it is checked, one of

    <!-- checked: same as PATH -->     the block is PATH, character for character
    <!-- checked: excerpt of PATH -->  the block's lines stand in PATH in the same order, spacing
                                       aside (and, in sh blocks, a trailing "# comment")
    <!-- checked: run -->              an sh block that .ci/run runs as printed, through --run
    <!-- checked: run, needs TOOL -->  the same where TOOL is on PATH (nvcc also through CUDACXX)

PATH is relative to the source tree and must be a file the build or CI compiles or runs; the
comment is invisible on GitHub and in the Doxygen pages. Without arguments the blocks are checked
and the run blocks only listed; --run PREFIX runs them from the source tree, each command line in
a bash of its own (so no cd or variable carries over), the word PREFIX replaced by an install
prefix of the package; after it, --only PAGE runs only the blocks of the pages named, --skip PAGE
all but theirs (PAGE as README.md or docs/cmake.md; both repeatable), so that CI can run each
block where what it builds is already built. It cannot tell whether PATH is built: naming a
file nobody builds passes."""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

FENCE = re.compile(r"^( *)```(\S*)\s*$")
TAG = re.compile(r"^<!-- checked: (same as|excerpt of|run)(?: (\S+)|, needs (\S+))? -->$")


def pages_of(root):
    return [root / "README.md"] + sorted((root / "docs").glob("*.md"))


def blocks(text):
    """(line number, language, tag line or None, text) of each fenced block of a page, also one
    indented in a list item (its text without the fence's indentation); a fence that is never
    closed is a block of language None."""
    lines = text.split("\n")
    found = []
    at = 0
    while at < len(lines):
        fence = FENCE.match(lines[at])
        if not fence:
            at += 1
            continue
        indent = len(fence.group(1))
        end = at + 1
        while end < len(lines) and lines[end].strip() != "```":
            end += 1
        tag = lines[at - 1].strip() if at > 0 else None
        if end == len(lines):
            found.append((at + 1, None, tag, ""))
            break
        body = "".join(line[indent:] + "\n" for line in lines[at + 1 : end])
        found.append((at + 1, fence.group(2), tag, body))
        at = end + 1
    return found


def normalised(line, language):
    if language == "sh":
        line = re.sub(r"\s+#\s.*$", "", line)
    return " ".join(line.split())


def excerpt_missing(text, source, language):
    """The first line of text not found in source after the previous one, or None."""
    lines = [normalised(line, language) for line in source.splitlines()]
    at = 0
    for line in text.splitlines():
        wanted = normalised(line, language)
        if not wanted:
            continue
        try:
            at = lines.index(wanted, at) + 1
        except ValueError:
            return line
    return None


def check(root, language, tag, text):
    """A block's fault as a phrase, or None."""
    if language is None:
        return "a fence that is never closed"
    match = TAG.match(tag or "")
    if not match:
        return f"a ```{language} block without a '<!-- checked: ... -->' line before it"
    mode, path, _ = match.groups()
    if mode == "run":
        return None if language == "sh" else "only sh blocks can be run"
    if path is None:
        return f"'{mode}' names no file"
    file = root / path
    if not file.resolve().is_relative_to(root.resolve()) or not file.is_file():
        return f"{path} is no file of the source tree"
    if mode == "same as" and text != file.read_text():
        return f"the block differs from {path}"
    if mode == "excerpt of":
        missing = excerpt_missing(text, file.read_text(), language)
        if missing is not None:
            return f"not in {path} (in order): {missing.strip()}"
    return None


def check_tree(root):
    """Every fault as 'page:line: phrase', the number of blocks, and the run blocks as
    (page:line, tool needed or None, text)."""
    faults, checked, runs = [], 0, []
    for page in pages_of(root):
        for number, language, tag, text in blocks(page.read_text()):
            where = f"{page.relative_to(root)}:{number}"
            checked += 1
            fault = check(root, language, tag, text)
            if fault:
                faults.append(f"{where}: {fault}")
            elif TAG.match(tag).group(1) == "run":
                runs.append((where, TAG.match(tag).group(3), text))
    return faults, checked, runs


def runnable(tool):
    return tool is None or shutil.which(tool) is not None or (tool == "nvcc" and os.environ.get("CUDACXX"))


def commands(text, prefix):
    """The command lines of an sh block (continuations joined, comment lines left out), the word
    PREFIX replaced by prefix."""
    joined = re.sub(r"\\\n", " ", text)
    return [re.sub(r"\bPREFIX\b", prefix, line) for line in joined.splitlines() if line.strip() and not line.lstrip().startswith("#")]


def run(text, prefix, root):
    """Runs each command line on its own and returns the exit status of the first that fails, or 0
    (in one script under bash -e, a failure before a line's last && would not stop it)."""
    for command in commands(text, prefix):
        print(f"$ {command}", flush=True)
        status = subprocess.run(["bash", "-o", "pipefail", "-c", command], cwd=root).returncode
        if status != 0:
            return status
    return 0


def chosen(runs, only, skip):
    """The run blocks on the pages of only (all pages if it is empty) that are not on those of skip."""
    def page(where):
        return where.rsplit(":", 1)[0]
    return [block for block in runs if (not only or page(block[0]) in only) and page(block[0]) not in skip]


USAGE = "usage: check_docs_snippets.py [--run PREFIX [--only PAGE | --skip PAGE]...]"


def options(arguments):
    """(prefix or None, pages of --only, pages of --skip) of the command line; exits on a misuse."""
    if not arguments:
        return None, set(), set()
    if arguments[0] != "--run" or len(arguments) % 2 != 0:
        sys.exit(USAGE)
    only, skip = set(), set()
    for flag, page in zip(arguments[2::2], arguments[3::2]):
        if flag not in ("--only", "--skip"):
            sys.exit(USAGE)
        (only if flag == "--only" else skip).add(page)
    return arguments[1], only, skip


def main(arguments):
    prefix, only, skip = options(arguments)
    root = Path(__file__).resolve().parents[2]
    faults, checked, runs = check_tree(root)
    for fault in faults:
        print(fault)
    print(f"{checked} blocks in {len(pages_of(root))} pages checked, {len(faults)} faults, {len(runs)} run by CI")
    if faults:
        return 1
    unknown = sorted((only | skip) - {str(page.relative_to(root)) for page in pages_of(root)})
    if unknown:
        print(f"no such page: {', '.join(unknown)}")
        return 1
    for where, tool, text in chosen(runs, only, skip):
        if prefix is None:
            print(f"run by CI: {where}")
            continue
        if not runnable(tool):
            print(f"== {where}: skipped, no {tool}")
            continue
        print(f"== {where}", flush=True)
        status = run(text, prefix, root)
        if status != 0:
            print(f"{where}: exit status {status}")
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
