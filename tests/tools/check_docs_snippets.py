"""Keeps the code in README.md and docs/*.md true of the tree: every fenced block must follow a line
that says how it is checked, one of

    <!-- checked: same as PATH -->     the block is PATH, character for character
    <!-- checked: excerpt of PATH -->  the block's lines stand in PATH in the same order, spacing
                                       aside (and, in sh blocks, a trailing "# comment")
    <!-- checked: run -->              an sh block that .ci/run runs as printed, through --run
    <!-- checked: run, needs TOOL -->  the same where TOOL is on PATH (nvcc also through CUDACXX)

PATH is relative to the source tree and must be a file the build or CI compiles or runs; the
comment is invisible on GitHub and in the Doxygen pages. Without arguments the blocks are checked
and the run blocks only listed; --run PREFIX runs them with bash from the source tree, the word
PREFIX replaced by an install prefix of the package. It cannot tell whether PATH is built: naming a
file nobody builds passes."""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

root = Path(__file__).resolve().parents[2]
pages = [root / "README.md"] + sorted((root / "docs").glob("*.md"))

FENCE = re.compile(r"^```(\S*)\s*$")
TAG = re.compile(r"^<!-- checked: (same as|excerpt of|run)(?: (\S+)|, needs (\S+))? -->$")


def blocks(page):
    """(line number, language, tag line or None, text) of each fenced block of a page."""
    lines = page.read_text().split("\n")
    found = []
    at = 0
    while at < len(lines):
        fence = FENCE.match(lines[at])
        if not fence:
            at += 1
            continue
        end = at + 1
        while end < len(lines) and lines[end] != "```":
            end += 1
        if end == len(lines):
            sys.exit(f"{page.relative_to(root)}:{at + 1}: a fence that is never closed")
        tag = lines[at - 1] if at > 0 else None
        text = "".join(line + "\n" for line in lines[at + 1 : end])
        found.append((at + 1, fence.group(1), tag, text))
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


def check(page, number, language, tag, text):
    """A fault of one block as a sentence, or None."""
    where = f"{page.relative_to(root)}:{number}"
    match = TAG.match(tag or "")
    if not match:
        return f"{where}: a ```{language} block without a '<!-- checked: ... -->' line before it"
    mode, path, tool = match.groups()
    if mode == "run":
        return None if language == "sh" else f"{where}: only sh blocks can be run"
    if path is None:
        return f"{where}: '{mode}' names no file"
    file = root / path
    if not file.is_file():
        return f"{where}: {path} does not exist"
    if mode == "same as" and text != file.read_text():
        return f"{where}: the block differs from {path}"
    if mode == "excerpt of":
        missing = excerpt_missing(text, file.read_text(), language)
        if missing is not None:
            return f"{where}: not in {path} (in order): {missing.strip()}"
    return None


def runnable(tool):
    return tool is None or shutil.which(tool) is not None or (tool == "nvcc" and os.environ.get("CUDACXX"))


def main(arguments):
    if arguments and (arguments[0] != "--run" or len(arguments) != 2):
        sys.exit("usage: check_docs_snippets.py [--run PREFIX]")
    faults, checked, runs = [], 0, []
    for page in pages:
        for number, language, tag, text in blocks(page):
            checked += 1
            fault = check(page, number, language, tag, text)
            if fault:
                faults.append(fault)
            elif TAG.match(tag).group(1) == "run":
                runs.append((f"{page.relative_to(root)}:{number}", TAG.match(tag).group(3), text))
    for fault in faults:
        print(fault)
    print(f"{checked} blocks in {len(pages)} pages checked, {len(faults)} faults, {len(runs)} run by CI")
    if faults:
        return 1
    for where, tool, text in runs:
        if not arguments:
            print(f"run by CI: {where}")
            continue
        if not runnable(tool):
            print(f"== {where}: skipped, no {tool}")
            continue
        print(f"== {where}", flush=True)
        result = subprocess.run(["bash", "-euo", "pipefail", "-c", text.replace("PREFIX", arguments[1])], cwd=root)
        if result.returncode != 0:
            print(f"{where}: exit status {result.returncode}")
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
