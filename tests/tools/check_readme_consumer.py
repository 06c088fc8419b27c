"""Checks that the first ```cmake block of README.md's "## Linking it from CMake" section is
examples/mixed/CMakeLists.txt, character for character: CI configures and builds that file, so the
snippet a user copies is one that works."""

import re
import sys
from pathlib import Path

root = Path(__file__).resolve().parents[2]
readme = (root / "README.md").read_text()
consumer = root / "examples" / "mixed" / "CMakeLists.txt"

section = readme.split("## Linking it from CMake", 1)
if len(section) != 2:
    sys.exit("README.md has no '## Linking it from CMake' section")
block = re.search(r"```cmake\n(.*?)```", re.split(r"\n## ", section[1], maxsplit=1)[0], re.S)
if block is None:
    sys.exit("the section has no ```cmake block")
if block.group(1) != consumer.read_text():
    sys.exit(f"the README's consumer snippet differs from {consumer.relative_to(root)}")
print(f"README consumer snippet is {consumer.relative_to(root)}")
