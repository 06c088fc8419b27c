#!/usr/bin/env python3
"""Draw the random-fill self-check's file as a picture.

Reads the two arrays that test_dbuff_rand_dpr32 writes (the uniform fill, then the normal fill)
with ndarray.py and draws, side by side, their histograms against the ideal densities (uniform on
[0, 1], standard normal), each legend giving the sample mean, variance and a chi-square
goodness-of-fit figure over the histogram bins.

    plot_random_fill.py [FILE] [-o OUT.png] [--bins N]

FILE defaults to ./test_scripts/test_dbuff_rand_dpr32.bin, OUT to random_fill.png.
"""

import argparse
import math
import sys
from pathlib import Path

try:
    import numpy as np
except ImportError:  # a pyenv or virtual environment's python3 often lacks it
    sys.exit("plot_random_fill.py needs numpy: apt-get install python3-numpy (for /usr/bin/python3) or pip install numpy")

sys.path.insert(0, str(Path(__file__).resolve().parent))
import ndarray  # noqa: E402

DEFAULT_FILE = "./test_scripts/test_dbuff_rand_dpr32.bin"


def uniform_cdf(x):
    return np.clip(x, 0.0, 1.0)


def normal_cdf(x):
    return 0.5 * (1.0 + np.vectorize(math.erf)(np.asarray(x) / math.sqrt(2.0)))


def fit_figures(values, edges, cdf):
    """Mean, variance, chi-square statistic per degree of freedom, and the bin counts."""
    values = np.asarray(values, dtype=np.float64).ravel()
    counts, _ = np.histogram(values, bins=edges)
    expected = np.diff(cdf(edges)) * values.size
    used = expected > 5  # the usual validity rule of the chi-square test
    chi2 = float(np.sum((counts[used] - expected[used]) ** 2 / expected[used]))
    dof = max(int(np.count_nonzero(used)) - 1, 1)
    return {"mean": float(values.mean()), "variance": float(values.var()),
            "chi2_per_dof": chi2 / dof, "counts": counts}


def plot(path, out, bins=100):
    """Writes the PNG `out` for the file at `path`; returns the figures of both fills."""
    try:
        import matplotlib
    except ImportError:
        sys.exit("plot_random_fill.py needs matplotlib: apt-get install python3-matplotlib (for /usr/bin/python3) "
                 "or pip install matplotlib")
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    arrays = ndarray.load(path)
    if len(arrays) < 2:
        raise ValueError(f"{path}: expected two arrays (uniform, normal), found {len(arrays)}")
    uniform, normal = arrays[0].ravel(), arrays[1].ravel()
    panels = [
        ("uniform fill (dbuff_rand_dpr32)", uniform, np.linspace(0.0, 1.0, bins + 1), uniform_cdf,
         lambda x: np.ones_like(x)),
        ("normal fill (dbuff_rand_dpr32n)", normal, np.linspace(-5.0, 5.0, bins + 1), normal_cdf,
         lambda x: np.exp(-0.5 * x * x) / math.sqrt(2.0 * math.pi)),
    ]
    figures = []
    fig, axes = plt.subplots(1, 2, figsize=(12, 4.5))
    for ax, (title, values, edges, cdf, density) in zip(axes, panels):
        finite = values[np.isfinite(values)]
        f = fit_figures(finite, edges, cdf)
        figures.append(f)
        width = edges[1] - edges[0]
        ax.bar(edges[:-1], f["counts"] / (finite.size * width), width=width, align="edge",
               alpha=0.6, label=(f"sample: mean {f['mean']:.4f}, var {f['variance']:.4f}\n"
                                 f"chi2/dof {f['chi2_per_dof']:.3f} over {bins} bins"))
        x = np.linspace(edges[0], edges[-1], 400)
        ax.plot(x, density(x), "k-", lw=1.5, label="ideal density")
        ax.set_title(f"{title}, n = {values.size}")
        ax.set_xlabel("value")
        ax.set_ylabel("density")
        ax.legend(loc="lower center" if "uniform" in title else "upper right", fontsize=8)
    fig.tight_layout()
    fig.savefig(out, dpi=100)
    plt.close(fig)
    return figures


def positive_count(text):
    """An argparse type: a whole number of at least 1."""
    try:
        count = int(text)
    except ValueError:
        count = 0
    if count < 1:
        raise argparse.ArgumentTypeError(f"{text!r} is not a whole number of at least 1")
    return count


def main(argv=None):
    parser = argparse.ArgumentParser(description="Histogram the random-fill self-check's file.")
    parser.add_argument("file", nargs="?", default=DEFAULT_FILE)
    parser.add_argument("-o", "--output", default="random_fill.png")
    parser.add_argument("--bins", type=positive_count, default=100)
    args = parser.parse_args(argv)
    try:
        figures = plot(args.file, args.output, args.bins)
    except (OSError, ValueError) as error:
        print(f"plot_random_fill.py: {error}", file=sys.stderr)
        return 1
    for name, f in zip(("uniform", "normal"), figures):
        print(f"{name}: mean {f['mean']:.6f} variance {f['variance']:.6f} chi2/dof {f['chi2_per_dof']:.4f}")
    print(f"wrote {args.output}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
