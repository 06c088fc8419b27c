#!/usr/bin/env python3
"""Read files written by zudediv's fwrite_ndarray.

A file holds one or more arrays back to back, each as: int32 ndims, ndims int32 sizes, then the
elements (little-endian, no header, no padding). The element type is not stored, so the caller
names it (float32 by default, as the library writes). Elements are read in C order: the last size
varies fastest.

Two corner cases of the format: an array with ndims <= 0 stores no element at all, so it loads as
an empty array; a size that is zero or negative means no elements, and loads as size 0.

Command line: ``ndarray.py FILE [--dtype float32]`` prints each array's shape, dtype and a summary.
"""

import argparse
import sys

try:
    import numpy as np
except ImportError:  # a pyenv or virtual environment's python3 often lacks it
    sys.exit("ndarray.py needs numpy: apt-get install python3-numpy (for /usr/bin/python3) or pip install numpy")

_INT32 = np.dtype("<i4")


class FormatError(ValueError):
    """The file ends inside an array or holds an impossible header."""


def iter_arrays(data, dtype=np.float32):
    """Yield the arrays held in the bytes `data`, in file order."""
    dtype = np.dtype(dtype).newbyteorder("<")
    view = memoryview(data)
    offset = 0
    while offset < len(view):
        if offset + 4 > len(view):
            raise FormatError(f"truncated dimension count at byte {offset}")
        ndims = int(np.frombuffer(view, _INT32, 1, offset)[0])
        offset += 4
        if ndims <= 0:
            yield np.empty((0,), dtype)
            continue
        if offset + 4 * ndims > len(view):
            raise FormatError(f"truncated sizes at byte {offset}")
        dims = [int(d) for d in np.frombuffer(view, _INT32, ndims, offset)]
        offset += 4 * ndims
        shape = tuple(d if d > 0 else 0 for d in dims)
        count = int(np.prod(shape, dtype=np.int64)) if all(d > 0 for d in dims) else 0
        nbytes = count * dtype.itemsize
        if offset + nbytes > len(view):
            raise FormatError(f"array of shape {tuple(dims)} runs past the end of the file")
        yield np.frombuffer(view, dtype, count, offset).reshape(shape).copy()
        offset += nbytes


def load(path, dtype=np.float32):
    """Every array of the file at `path`, as a list of numpy arrays."""
    with open(path, "rb") as f:
        return list(iter_arrays(f.read(), dtype))


def summary(array):
    """One line describing an array: shape, dtype and, when it has elements, its statistics."""
    text = f"shape {array.shape} dtype {array.dtype}"
    if array.size:
        values = array.astype(np.float64)
        text += (f" min {values.min():.6g} max {values.max():.6g}"
                 f" mean {values.mean():.6g} std {values.std():.6g}")
    return text


def main(argv=None):
    parser = argparse.ArgumentParser(description="Show the arrays of an fwrite_ndarray file.")
    parser.add_argument("file")
    parser.add_argument("--dtype", default="float32", help="element type (default float32)")
    args = parser.parse_args(argv)
    try:
        arrays = load(args.file, args.dtype)
    except (OSError, FormatError, TypeError) as error:
        print(f"ndarray.py: {error}", file=sys.stderr)
        return 1
    for index, array in enumerate(arrays):
        print(f"array {index}: {summary(array)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
