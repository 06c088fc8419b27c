"""Tests of tools/ndarray.py on files written by fwrite_ndarray (path in ZUDEDIV_NDARRAY_SAMPLES)."""

import io
import os
import struct
import sys
import unittest
from contextlib import redirect_stdout
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))
import ndarray  # noqa: E402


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


if __name__ == "__main__":
    unittest.main()
