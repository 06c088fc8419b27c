"""Tests of tools/ndarray.py on files written by fwrite_ndarray (path in ZUDEDIV_NDARRAY_SAMPLES)."""

import io
import os
import re
import struct
import subprocess
import sys
import tempfile
import tracemalloc
import unittest
from contextlib import redirect_stderr, redirect_stdout
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))
import ndarray  # noqa: E402


def record(sizes, elements=(), ndims=None, element="<f4"):
    """One array in the writer's layout: ndims, then (when ndims > 0) the sizes and elements."""
    ndims = len(sizes) if ndims is None else ndims
    if ndims <= 0:
        return struct.pack("<i", ndims)
    return (struct.pack(f"<i{len(sizes)}i", ndims, *sizes)
            + np.asarray(elements, dtype=element).tobytes())


MAX = ndarray.MAX_DIMS
I32 = 2**31 - 1

# Files the writer produces, including its odd corners; each must load with these shapes.
VALID_FILES = [
    ("empty file: no arrays", b"", []),
    ("ndims 0: only that field, no element", record([], ndims=0), [(0,)]),
    ("negative ndims", record([], ndims=-5), [(0,)]),
    ("zero and negative ndims back to back", record([], ndims=0) + record([], ndims=-1)
     + record([2], [1, 2]), [(0,), (0,), (2,)]),
    ("negative sizes: no elements", record([3, -1]) + record([-7, 4]), [(3, 0), (0, 4)]),
    ("as many sizes of 1 as numpy allows", record([1] * MAX, [4.5]), [(1,) * MAX]),
    ("one size of 1 more than numpy allows", record([1] * (MAX + 1), [4.5]), [(1,) * MAX]),
    ("33 sizes of 1", record([1] * 33, [4.5]), [(1,) * min(33, MAX)]),
    ("too many sizes: the rest merge into the last", record([1] * (MAX - 2) + [2, 1, 3, 1], range(6)),
     [(1,) * (MAX - 2) + (2, 3)]),
    ("empty with too many sizes", record([5] * 10 + [0] + [1] * 100), [(5,) * 10 + (0,) + (1,) * (MAX - 11)]),
    ("empty, sizes beyond numpy's index range", record([255, 0, 2**30, 2**30]), [(255, 0)]),
    ("empty, product of sizes beyond 64 bits", record([I32, I32, I32, 0]), [(I32, 0)]),
    ("empty, zero first and huge sizes after", record([0, I32, I32, I32]), [(0,)]),
    ("four trailing bytes read as one more array", record([2], [1, 2]) + b"\xff" * 4, [(2,), (0,)]),
]

# Files no writer produces; each must raise FormatError with this text in its message.
DAMAGED_FILES = [
    ("truncated dimension count", b"\x02\x00", "array 0 at byte 0: the file ends inside its dimension count"),
    ("truncated sizes", struct.pack("<2i", 3, 1), "array 0 at byte 0: the file ends inside its 3 sizes"),
    ("truncated data", record([2, 2], [1, 2, 3, 4])[:-1], "needs 16 bytes; 15 bytes are left"),
    ("huge dimension count", struct.pack("<i", I32), "the file ends inside its 2147483647 sizes"),
    ("huge sizes without data", record([I32, I32]), "needs 18446744056529682436 bytes; 0 bytes are left"),
    ("product beyond 64 bits, which int64 wraps to 0", record([65536] * 4),
     "shape (65536, 65536, 65536, 65536) of float32 elements needs 73786976294838206464 bytes"),
    ("more sizes than numpy allows, product beyond 64 bits", record([I32] * 70),
     "needs more than 2**64 elements"),
    ("64 sizes of 2: exactly 2**64 elements", record([2] * 64), "needs 73786976294838206464 bytes"),
    ("65 sizes of 2: the product passes 2**64 only at the last", record([2] * 65), "needs more than 2**64 elements"),
    ("trailing garbage shorter than a count", record([2], [1, 2]) + b"\x01\x02\x03",
     "array 1 at byte 16: the file ends inside its dimension count (3 of 4 bytes)"),
    ("garbage after empty records", record([], ndims=0) * 5 + b"\x07", "array 5 at byte 20"),
]


class ReadsWriterOutput(unittest.TestCase):
    def setUp(self):
        self.path = os.environ["ZUDEDIV_NDARRAY_SAMPLES"]

    def test_every_array_in_file_order(self):
        arrays = ndarray.load(self.path)
        self.assertEqual([a.shape for a in arrays], [(3, 4), (5,), (3, 0), (0,), (2, 2, 2)])
        np.testing.assert_array_equal(arrays[0], np.arange(12, dtype=np.float32).reshape(3, 4) + 0.5)
        np.testing.assert_array_equal(arrays[1], np.arange(5, dtype=np.float32) - 2)
        self.assertEqual(arrays[4][1, 1, 1], 107.0)
        self.assertTrue(all(a.dtype == np.float32 for a in arrays))

    def test_command_line_summary(self):
        out = io.StringIO()
        with redirect_stdout(out):
            self.assertEqual(ndarray.main([self.path]), 0)
        lines = out.getvalue().splitlines()
        self.assertEqual(len(lines), 5)
        self.assertTrue(lines[0].startswith("array 0: shape (3, 4) dtype float32 min 0.5 max 11.5"))
        self.assertEqual(lines[2], "array 2: shape (3, 0) dtype float32")


@unittest.skipUnless(os.environ.get("ZUDEDIV_SELFCHECK"), "the self-check runner is not given")
class ReadsTheRandomFillSelfCheck(unittest.TestCase):
    def test_both_fills_load(self):
        import subprocess
        import tempfile
        with tempfile.TemporaryDirectory() as tmp:
            runner = os.environ["ZUDEDIV_SELFCHECK"]
            subprocess.run([runner, "test_dbuff_rand_dpr32"], cwd=tmp, check=True, stdout=subprocess.DEVNULL)
            uniform, normal = ndarray.load(os.path.join(tmp, "test_scripts", "test_dbuff_rand_dpr32.bin"))
        self.assertEqual(uniform.shape, (5000, 5000))
        self.assertEqual(normal.shape, (5000, 5000))
        self.assertTrue(0.0 <= uniform.min() and uniform.max() <= 1.0)
        self.assertAlmostEqual(float(uniform.mean()), 0.5, delta=1e-3)
        self.assertAlmostEqual(float(normal.std()), 1.0, delta=1e-2)


class RejectsDamagedFiles(unittest.TestCase):
    def test_truncated_data(self):
        data = struct.pack("<3i", 2, 2, 2) + struct.pack("<3f", 1, 2, 3)
        with self.assertRaises(ndarray.FormatError):
            list(ndarray.iter_arrays(data))

    def test_negative_size_means_empty(self):
        data = struct.pack("<3i", 2, 3, -1)
        (array,) = list(ndarray.iter_arrays(data))
        self.assertEqual(array.shape, (3, 0))

    def test_other_element_types(self):
        data = struct.pack("<2i", 1, 2) + struct.pack("<2i", 7, -7)
        (array,) = list(ndarray.iter_arrays(data, np.int32))
        np.testing.assert_array_equal(array, [7, -7])

    def test_damaged_files_raise_format_error(self):
        for name, data, message in DAMAGED_FILES:
            with self.subTest(name):
                with self.assertRaises(ndarray.FormatError) as caught:
                    list(ndarray.iter_arrays(data))
                self.assertIn(message, str(caught.exception))
                self.assertNotIn("\n", str(caught.exception))


class LoadsOddButValidFiles(unittest.TestCase):
    def test_shapes(self):
        for name, data, shapes in VALID_FILES:
            with self.subTest(name):
                arrays = list(ndarray.iter_arrays(data))
                self.assertEqual([a.shape for a in arrays], shapes)
                self.assertTrue(all(a.dtype == np.float32 for a in arrays))

    def test_elements_survive_merged_shapes(self):
        (ones,) = ndarray.iter_arrays(record([1] * 33, [4.5]))
        self.assertEqual(ones.reshape(-1).tolist(), [4.5])
        (merged,) = ndarray.iter_arrays(record([1] * (MAX - 2) + [2, 1, 3, 1], range(6)))
        np.testing.assert_array_equal(merged.reshape(2, 3), [[0, 1, 2], [3, 4, 5]])

    def test_arrays_after_odd_records_start_where_the_writer_put_them(self):
        data = (record([255, 0, 2**30, 2**30]) + record([1] * 33, [7]) + record([], ndims=0)
                + record([I32, 0, I32]) + record([2, 1], [8, 9]))
        arrays = list(ndarray.iter_arrays(data))
        self.assertEqual(len(arrays), 5)
        np.testing.assert_array_equal(arrays[4], [[8], [9]])

    def test_forty_megabytes_of_zeros_are_ten_million_empty_arrays(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "zeros.bin")
            with open(path, "wb") as f:
                f.truncate(40_000_000)
            arrays = ndarray.load(path)
        self.assertEqual(len(arrays), 10_000_000)
        self.assertEqual(arrays[-1].shape, (0,))


def printed_shapes(output):
    """The shape of every array the tool listed, a line "arrays A to B: ..." standing for B - A + 1."""
    shapes = []
    for line in output.splitlines():
        match = re.fullmatch(r"(?:array (\d+)|arrays (\d+) to (\d+)): shape (\(.*?\)) dtype .*", line)
        first = int(match[1] or match[2])
        assert first == len(shapes), line
        shapes += [match[4]] * (int(match[3] or first) - first + 1)
    return shapes


class CommandLine(unittest.TestCase):
    """The tool as a user runs it: one line on standard error and status 1 for a file it cannot
    read, never a traceback."""

    def run_tool(self, data, *options):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "file.bin")
            with open(path, "wb") as f:
                f.write(data)
            tool = Path(ndarray.__file__)
            done = subprocess.run([sys.executable, str(tool), path, *options], capture_output=True,
                                  text=True, timeout=120)
        return done, path

    def test_damaged_files(self):
        for name, data, message in DAMAGED_FILES:
            with self.subTest(name):
                done, path = self.run_tool(data)
                self.assertEqual(done.returncode, 1)
                self.assertEqual(done.stdout, "")
                self.assertEqual(done.stderr.count("\n"), 1, done.stderr)
                self.assertTrue(done.stderr.startswith(f"ndarray.py: {path}: array "), done.stderr)
                self.assertIn(message, done.stderr)

    def test_odd_valid_files(self):
        for name, data, shapes in VALID_FILES:
            with self.subTest(name):
                done, _ = self.run_tool(data)
                self.assertEqual((done.returncode, done.stderr), (0, ""))
                if not shapes:
                    self.assertEqual(done.stdout, "no arrays\n")
                else:
                    self.assertEqual(printed_shapes(done.stdout), [str(shape) for shape in shapes])

    def test_run_of_empty_arrays_is_one_line(self):
        done, _ = self.run_tool(bytes(40) + record([2], [np.inf, 1]) + record([3, 0]) * 2)
        self.assertEqual(done.returncode, 0)
        self.assertEqual(done.stderr, "")  # no warning for the infinite mean
        self.assertEqual(done.stdout.splitlines(), [
            "arrays 0 to 9: shape (0,) dtype float32",
            "array 10: shape (2,) dtype float32 min 1 max inf mean inf std nan",
            "arrays 11 to 12: shape (3, 0) dtype float32",
        ])

    def test_files_that_cannot_be_opened(self):
        with tempfile.TemporaryDirectory() as tmp:
            for path, reason in [(os.path.join(tmp, "missing.bin"), "No such file or directory"),
                                 (tmp, "Is a directory")]:
                with self.subTest(reason):
                    err = io.StringIO()
                    with redirect_stderr(err):
                        self.assertEqual(ndarray.main([path]), 1)
                    self.assertEqual(err.getvalue(), f"ndarray.py: {path}: {reason}\n")

    def test_element_type_option(self):
        done, _ = self.run_tool(record([2], [1.5, -2], element="<f8"), "--dtype", "float64")
        self.assertEqual(done.returncode, 0)
        self.assertEqual(done.stdout, "array 0: shape (2,) dtype float64 min -2 max 1.5 mean -0.25 std 1.75\n")
        for bad in ["object", "U4", ">f4", "no-such-type"]:
            with self.subTest(bad):
                done, _ = self.run_tool(b"", "--dtype", bad)
                self.assertEqual(done.returncode, 2)
                self.assertIn("argument --dtype", done.stderr)


class MemoryFollowsTheFileSize(unittest.TestCase):
    """What loading costs beyond the file's bytes must not grow with the number of records:
    40 MB of zero bytes (ten million records) once took 1.7 GB."""

    CASES = [
        # name, file, allowed peak as a multiple of the file size
        ("records of ndims 0", bytes(4_000_000), 4),
        ("empty arrays of distinct shapes", b"".join(record([k + 1, 0]) for k in range(20_000)), 16),
        ("one-element arrays", b"".join(record([1], [k]) for k in range(20_000)), 16),
        ("empty array with a million sizes", record([3] * 1_000_000 + [0]), 4),
    ]

    def test_peak_memory(self):
        with tempfile.TemporaryDirectory() as tmp:
            for name, data, factor in self.CASES:
                with self.subTest(name):
                    path = os.path.join(tmp, "file.bin")
                    with open(path, "wb") as f:
                        f.write(data)
                    tracemalloc.start()
                    try:
                        arrays = ndarray.load(path)
                        peak = tracemalloc.get_traced_memory()[1]
                    finally:
                        tracemalloc.stop()
                    self.assertGreater(len(arrays), 0)
                    self.assertLess(peak, factor * len(data), f"{peak} bytes for a {len(data)}-byte file")


class ElementTypes(unittest.TestCase):
    def test_unaligned_wide_elements(self):
        # After ndims and two sizes the float64 elements start at byte 12, not a multiple of 8.
        data = record([1, 2], [0.1, -3e300], element="<f8") + record([1], [2.5], element="<f8")
        first, second = ndarray.iter_arrays(data, np.float64)
        np.testing.assert_array_equal(first, [[0.1, -3e300]])
        np.testing.assert_array_equal(second, [2.5])

    def test_types_the_format_cannot_hold(self):
        for dtype in [object, "U4", "S0", "V8", [("a", "<f4")], "datetime64[s]", ">f4", "nonsense"]:
            with self.subTest(str(dtype)):
                with self.assertRaises(TypeError):
                    list(ndarray.iter_arrays(record([1], [1]), dtype))

    def test_loaded_arrays_are_writable_and_independent(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "two.bin")
            with open(path, "wb") as f:
                f.write(record([2], [1, 2]) + record([2], [3, 4]))
            first, second = ndarray.load(path)
        first[:] = 0
        np.testing.assert_array_equal(second, [3, 4])

    def test_shared_empty_arrays_take_writes_like_any_empty_array(self):
        arrays = list(ndarray.iter_arrays(bytearray(record([3, 0]) * 2 + bytes(8))))
        for array in arrays:
            array[...] = 1.0
        self.assertEqual([a.shape for a in arrays], [(3, 0), (3, 0), (0,), (0,)])


if __name__ == "__main__":
    unittest.main()
