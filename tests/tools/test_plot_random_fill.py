"""Tests of tools/plot_random_fill.py on a small file in the random-fill layout."""

import struct
import sys
import tempfile
import unittest
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))
import plot_random_fill  # noqa: E402


def write_fill_file(path, uniform, normal):
    with open(path, "wb") as f:
        for values in (uniform, normal):
            f.write(struct.pack("<3i", 2, 100, len(values) // 100))
            f.write(np.asarray(values, dtype="<f4").tobytes())


class PlotsTheTwoFills(unittest.TestCase):
    def test_png_and_figures(self):
        rng = np.random.default_rng(7)
        with tempfile.TemporaryDirectory() as tmp:
            data = Path(tmp) / "fill.bin"
            out = Path(tmp) / "fill.png"
            write_fill_file(data, rng.random(20000), rng.standard_normal(20000))
            figures = plot_random_fill.plot(str(data), str(out), bins=40)
            self.assertEqual(out.read_bytes()[:8], b"\x89PNG\r\n\x1a\n")
            uniform, normal = figures
            self.assertAlmostEqual(uniform["mean"], 0.5, delta=0.01)
            self.assertAlmostEqual(uniform["variance"], 1 / 12, delta=0.005)
            self.assertAlmostEqual(normal["mean"], 0.0, delta=0.03)
            self.assertAlmostEqual(normal["variance"], 1.0, delta=0.05)
            self.assertLess(uniform["chi2_per_dof"], 2.0)
            self.assertLess(normal["chi2_per_dof"], 2.0)
            self.assertEqual(int(uniform["counts"].sum()), 20000)

    def test_fit_figure_sees_a_bad_fill(self):
        edges = np.linspace(0, 1, 11)
        skewed = np.random.default_rng(1).random(10000) ** 2
        self.assertGreater(plot_random_fill.fit_figures(skewed, edges, plot_random_fill.uniform_cdf)["chi2_per_dof"], 50)

    def test_bin_counts_below_one_are_refused(self):
        for bins in ("0", "-3", "many"):
            with self.subTest(bins=bins), self.assertRaises(SystemExit) as refused:
                plot_random_fill.main(["unused.bin", "--bins", bins])
            self.assertEqual(refused.exception.code, 2)

    def test_one_array_is_refused(self):
        with tempfile.TemporaryDirectory() as tmp:
            data = Path(tmp) / "one.bin"
            data.write_bytes(struct.pack("<2i", 1, 2) + struct.pack("<2f", 0.1, 0.2))
            self.assertEqual(plot_random_fill.main([str(data), "-o", str(Path(tmp) / "x.png")]), 1)


if __name__ == "__main__":
    unittest.main()
