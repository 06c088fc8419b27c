"""Checks that every C++ block of README.md's API tour stands in tests/tour_test.cu, which the build
compiles and runs: the block's lines must appear there in the same order (spacing aside)."""

import re
import sys
from pathlib import Path

root = Path(__file__).resolve().parents[2]
readme = (root / "README.md").read_text()
def normalised(line):
    return " ".join(line.split())


source = [normalised(line) for line in (root / "tests" / "tour_test.cu").read_text().splitlines()]

tour = readme.split("## API tour", 1)
if len(tour) != 2:
    sys.exit("README.md has no '## API tour' section")
section = re.split(r"\n## ", tour[1], maxsplit=1)[0]
blocks = re.findall(r"```cpp\n(.*?)```", section, re.S)
if not blocks:
    sys.exit("the API tour has no ```cpp block")

failures = 0
for number, block in enumerate(blocks, 1):
    lines = [normalised(line) for line in block.splitlines() if line.strip()]
    at = 0
    for line in lines:
        try:
            at = source.index(line, at) + 1
        except ValueError:
            print(f"block {number}: not in tests/tour_test.cu (in order): {line}")
            failures += 1
            break
print(f"{len(blocks)} tour blocks checked, {failures} not found")
sys.exit(1 if failures else 0)
