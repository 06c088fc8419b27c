"""Tests of check_docs_snippets.py over small source trees: what it must pass and what it must
catch."""

import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import check_docs_snippets as checker  # noqa: E402

# The files every tree below holds beside its pages.
FILES = {
    "examples/app/CMakeLists.txt": "project(app)\nadd_executable(app main.cpp)\n",
    "tests/tour.cu": "TEST(T, A)\n{\n    int r = f(1);   // one\n    int q = g(2);\n}\n",
    ".ci/run": "stage \"x\"\nbash scripts/main.sh\nbash scripts/test.sh\n",
}


def fenced(tag, language, body, indent=""):
    lines = ([tag] if tag is not None else []) + [f"```{language}"] + body.splitlines() + ["```"]
    return "".join(indent + line + "\n" for line in lines)


# (name, README text, faults expected: a phrase of each, in order)
CASES = [
    ("identical file", fenced("<!-- checked: same as examples/app/CMakeLists.txt -->", "cmake",
                              FILES["examples/app/CMakeLists.txt"]), []),
    ("file with a line changed", fenced("<!-- checked: same as examples/app/CMakeLists.txt -->", "cmake",
                                        "project(app)\nadd_executable(app other.cpp)\n"),
     ["differs from examples/app/CMakeLists.txt"]),
    ("file without its last newline", "<!-- checked: same as examples/app/CMakeLists.txt -->\n```cmake\n"
     "project(app)\nadd_executable(app main.cpp)```\n", ["never closed"]),
    ("excerpt, other spacing and blank lines", fenced("<!-- checked: excerpt of tests/tour.cu -->", "cpp",
                                                      "int r = f(1); // one\n\nint q  =  g(2);\n"), []),
    ("excerpt out of order", fenced("<!-- checked: excerpt of tests/tour.cu -->", "cpp",
                                    "int q = g(2);\nint r = f(1);   // one\n"),
     ["not in tests/tour.cu (in order): int r = f(1);"]),
    ("excerpt with a changed comment", fenced("<!-- checked: excerpt of tests/tour.cu -->", "cpp",
                                              "int r = f(1);   // two\n"), ["not in tests/tour.cu"]),
    ("sh excerpt, comments aside", fenced("<!-- checked: excerpt of .ci/run -->", "sh",
                                          "bash scripts/main.sh   # the main job\nbash scripts/test.sh\n"), []),
    ("sh excerpt of a command CI lacks", fenced("<!-- checked: excerpt of .ci/run -->", "sh",
                                                "bash scripts/bench.sh\n"), ["not in .ci/run"]),
    ("cpp comments are text", fenced("<!-- checked: excerpt of tests/tour.cu -->", "cpp",
                                     "int r = f(1); # one\n"), ["not in tests/tour.cu"]),
    ("no tag", fenced(None, "cpp", "int r = f(1);\n"), ["without a '<!-- checked"]),
    ("no tag, no language", fenced(None, "", "make\n"), ["without a '<!-- checked"]),
    ("tag a blank line away", "<!-- checked: run -->\n\n" + fenced(None, "sh", "make\n"), ["without"]),
    ("misspelt tag", fenced("<!-- checked: same-as examples/app/CMakeLists.txt -->", "cmake", "x\n"),
     ["without"]),
    ("missing file", fenced("<!-- checked: same as examples/none.txt -->", "cmake", "x\n"),
     ["examples/none.txt is no file"]),
    ("a file outside the tree", fenced("<!-- checked: excerpt of ../outside.txt -->", "sh", "x\n"),
     ["../outside.txt is no file"]),
    ("a directory", fenced("<!-- checked: excerpt of examples -->", "sh", "x\n"), ["is no file"]),
    ("mode without its file", fenced("<!-- checked: same as -->", "cmake", "x\n"), ["'same as' names no file"]),
    ("run an sh block", fenced("<!-- checked: run -->", "sh", "make\n"), []),
    ("run a cpp block", fenced("<!-- checked: run -->", "cpp", "int x;\n"), ["only sh blocks"]),
    ("indented in a list item", "- a step:\n\n" + fenced("<!-- checked: same as examples/app/CMakeLists.txt -->",
                                                        "cmake", "project(app)\n", "  "),
     ["differs from examples/app/CMakeLists.txt"]),
    ("fence never closed", "<!-- checked: run -->\n```sh\nmake\n", ["never closed"]),
    ("two blocks, the second faulty",
     fenced("<!-- checked: run -->", "sh", "make\n") + "\ntext\n\n" + fenced(None, "cpp", "int x;\n"),
     ["README.md:8: a ```cpp block without"]),
]


class CheckDocsSnippets(unittest.TestCase):
    def tree(self, readme, docs=None):
        directory = tempfile.TemporaryDirectory()
        self.addCleanup(directory.cleanup)
        root = Path(directory.name) / "src"
        for path, text in FILES.items():
            (root / path).parent.mkdir(parents=True, exist_ok=True)
            (root / path).write_text(text)
        (Path(directory.name) / "outside.txt").write_text("x\n")
        (root / "README.md").write_text(readme)
        (root / "docs").mkdir()
        for name, text in (docs or {}).items():
            (root / "docs" / name).write_text(text)
        return root

    def test_cases(self):
        for name, readme, expected in CASES:
            with self.subTest(name):
                faults, checked, _ = checker.check_tree(self.tree(readme))
                self.assertEqual(len(faults), len(expected), faults)
                for fault, phrase in zip(faults, expected):
                    self.assertIn(phrase, fault)
                self.assertGreater(checked, 0)

    def test_every_page_of_docs_is_read_and_runs_are_listed(self):
        root = self.tree(fenced("<!-- checked: run, needs mpirun -->", "sh", "mpirun -n 4 a\n"),
                         {"a.md": fenced(None, "cpp", "int x;\n"), "b.md": "no code\n", "c.txt": fenced(None, "", "x\n")})
        faults, checked, runs = checker.check_tree(root)
        self.assertEqual(faults, ["docs/a.md:1: a ```cpp block without a '<!-- checked: ... -->' line before it"])
        self.assertEqual(checked, 2)
        self.assertEqual(runs, [("README.md:2", "mpirun", "mpirun -n 4 a\n")])

    def test_runs_chosen_by_page(self):
        runs = [("README.md:2", None, "a\n"), ("docs/cmake.md:5", "nvcc", "b\n"), ("docs/cmake.md:9", None, "c\n"),
                ("docs/mpi.md:3", "mpirun", "d\n")]
        for only, skip, expected in [
            (set(), set(), ["README.md:2", "docs/cmake.md:5", "docs/cmake.md:9", "docs/mpi.md:3"]),
            ({"docs/cmake.md"}, set(), ["docs/cmake.md:5", "docs/cmake.md:9"]),
            (set(), {"docs/cmake.md"}, ["README.md:2", "docs/mpi.md:3"]),
            ({"docs/cmake.md", "README.md"}, {"README.md"}, ["docs/cmake.md:5", "docs/cmake.md:9"]),
            ({"docs/cmake"}, set(), []),  # a page is named whole, not by a prefix of its path
        ]:
            with self.subTest(only=only, skip=skip):
                self.assertEqual([where for where, _, _ in checker.chosen(runs, only, skip)], expected)

    def test_options(self):
        self.assertEqual(checker.options([]), (None, set(), set()))
        self.assertEqual(checker.options(["--run", "/p", "--only", "a.md", "--skip", "b.md", "--only", "c.md"]),
                         ("/p", {"a.md", "c.md"}, {"b.md"}))
        for wrong in (["--run"], ["--only", "a.md"], ["--run", "/p", "--only"], ["--run", "/p", "--other", "a.md"]):
            with self.subTest(wrong), self.assertRaises(SystemExit):
                checker.options(wrong)

    def test_commands_of_a_run_block(self):
        text = ("# a comment line\n"
                "cmake -S a -B b -DCMAKE_PREFIX_PATH=PREFIX && cmake --build b\n"
                "\n"
                "mpirun -n 4 b/app \\\n"
                "  --elements 10   # four ranks\n")
        self.assertEqual(checker.commands(text, "/opt/z"), [
            "cmake -S a -B b -DCMAKE_PREFIX_PATH=/opt/z && cmake --build b",
            "mpirun -n 4 b/app    --elements 10   # four ranks"])

    def test_a_run_stops_at_the_first_failure_inside_a_line(self):
        root = self.tree("")
        self.assertEqual(checker.run("true\nfalse && true\ntouch after\n", "/opt/z", root), 1)
        self.assertFalse((root / "after").exists())
        self.assertEqual(checker.run("touch one && touch two\n", "/opt/z", root), 0)
        self.assertTrue((root / "two").exists())


if __name__ == "__main__":
    unittest.main()
