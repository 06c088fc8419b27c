#!/usr/bin/env python3
"""Read files written by zudediv's fwrite_ndarray.

A file holds one or more arrays back to back, each as: int32 ndims, ndims int32 sizes, then the
elements (little-endian, no header, no padding). The element type is not stored, so the caller
names it (float32 by default, as the library writes); it must be a fixed-size number type (bool,
integer, float or complex). A wrong type misreads the elements and, after the first array that
has any, the position of every later array. Elements are read in C order: the last size varies
fastest.

What the reader returns for the format's odd corners:

- ndims <= 0: the writer stores only that field (not even the element of a shape without
  dimensions), so the array loads as an empty array of shape (0,).
- a size that is zero or negative means no elements, and loads as size 0.
- a shape numpy cannot hold (more than 32 dimensions with numpy 1.x, 64 with 2.x; or, for an
  array without elements, sizes whose product with the element size leaves numpy's index range,
  such as (255, 0, 2**30, 2**30)) keeps as many leading sizes as numpy can hold and merges the
  remaining ones into a last size, their product. Elements and their order are unchanged: 33 sizes
  of 1 load as 32 sizes of 1.

Products of sizes are exact. Arrays without elements may be one shared object. Arrays from `load`
share one buffer holding the file: keeping any of them keeps the whole file in memory (copy an
array to keep it alone).

Anything else that is not a sequence of whole arrays (the file ends inside a count, inside the
sizes or inside the elements) raises FormatError, naming the array and its byte offset. Trailing
bytes of four or more cannot be told apart from further arrays and are read as such.

Command line: ``ndarray.py FILE [--dtype float32]`` prints each array's shape, dtype and a summary;
an unreadable file prints one line on standard error and exits with status 1.
"""

import argparse
import itertools
import math
import os
import stat
import struct
import sys
import warnings

try:
    import numpy as np
except ImportError:  # a pyenv or virtual environment's python3 often lacks it
    sys.exit("ndarray.py needs numpy: apt-get install python3-numpy (for /usr/bin/python3) or pip install numpy")

_INT32 = np.dtype("<i4")
_INTP_MAX = int(np.iinfo(np.intp).max)
_READABLE_KINDS = "biufc"  # bool, signed and unsigned integers, floats, complex


class FormatError(ValueError):
    """The file ends inside an array or holds an impossible header."""


def _numpy_max_dims():
    """The most dimensions an array may have in the numpy at hand (32 in 1.x, 64 in 2.x)."""
    for ndim in (64, 32):
        try:
            np.empty((1,) * ndim, np.uint8)
            return ndim
        except ValueError:
            pass
    return 32


MAX_DIMS = _numpy_max_dims()


def element_type(dtype):
    """The little-endian numpy dtype the elements are read as; TypeError for a type the format
    cannot hold (not a fixed-size number, or named big-endian)."""
    try:
        named = np.dtype(dtype)
    except (TypeError, ValueError) as error:
        raise TypeError(f"unknown element type {dtype!r}") from error
    if named.kind not in _READABLE_KINDS or named.itemsize == 0:
        raise TypeError(f"element type {named} is not a fixed-size number")
    if named.byteorder == ">":
        raise TypeError(f"element type {named} is big-endian; files are little-endian")
    return named.newbyteorder("<")


def _capped_product(sizes, cap):
    """The product of the positive int array `sizes`, or cap + 1 once it passes cap."""
    product = 1
    # Every factor other than 1 at least doubles the product, so cap.bit_length() of them pass cap.
    for size in sizes[sizes != 1][:cap.bit_length()].tolist():
        product *= size
        if product > cap:
            return cap + 1
    return product


def _numpy_can_hold(shape, itemsize):
    """Whether numpy accepts an array of `shape`: its dimension limit, and the byte size of the
    nonzero sizes' product within intp (numpy checks that even when a size is 0)."""
    if len(shape) > MAX_DIMS:
        return False
    nbytes = itemsize
    for size in shape:
        if size:
            nbytes *= size
            if nbytes > _INTP_MAX:
                return False
    return True


def _array_shape(sizes, count, itemsize):
    """The shape an array of the stored `sizes` loads with: sizes <= 0 become 0; a shape numpy
    cannot hold keeps its leading sizes and merges the rest into a last one."""
    if len(sizes) <= MAX_DIMS:
        shape = tuple(size if size > 0 else 0 for size in sizes)
        if count or _numpy_can_hold(shape, itemsize):  # elements fit in the file, so in numpy
            return shape
    clamped = np.maximum(np.asarray(sizes, _INT32), 0)  # int32, as stored: no wider copy
    for kept in range(min(len(clamped), MAX_DIMS) - 1, -1, -1):
        head = tuple(clamped[:kept].tolist())
        tail = clamped[kept:]
        if count:
            merged = count // math.prod(head)
        elif (tail == 0).any():
            merged = 0
        else:
            merged = _capped_product(tail, _INTP_MAX)
        if _numpy_can_hold(head + (merged,), itemsize):
            return head + (merged,)
    return (count,)  # not reached: with nothing kept the shape is (count,), which always fits


def _describe(sizes):
    """The stored sizes for a message, shortened when there are many."""
    if len(sizes) <= 8:
        return str(tuple(int(size) for size in sizes))
    return f"({', '.join(str(int(size)) for size in sizes[:4])}, ... {len(sizes)} sizes)"


_FIELD = struct.Struct("<i")
_FEW_SIZES = [struct.Struct(f"<{ndims}i") for ndims in range(MAX_DIMS + 1)]


class _Scanner:
    """Walks the arrays of a byte buffer, yielding (array, repeat) pairs in file order."""

    def __init__(self, data, dtype):
        self.view = memoryview(data).cast("B")
        self.dtype = element_type(dtype)
        self.empties = {}

    def empty(self, shape):
        """One shared empty array per shape (a file may hold millions of empty records). It stays
        writable like every loaded array: with no elements, writing to it changes nothing."""
        array = self.empties.get(shape)
        if array is None:
            if len(self.empties) >= 256:
                self.empties.clear()
            array = np.empty(shape, self.dtype)
            self.empties[shape] = array
        return array

    def sizes(self, ndims, offset):
        """The ndims sizes at `offset`: a tuple, or an int32 array when numpy could not hold
        that many dimensions anyway (files may hold millions)."""
        if ndims <= MAX_DIMS:
            return _FEW_SIZES[ndims].unpack_from(self.view, offset)
        return np.frombuffer(self.view, _INT32, ndims, offset)

    @staticmethod
    def element_count(sizes):
        """The exact product of `sizes`, 0 when any is <= 0."""
        if isinstance(sizes, tuple):
            return math.prod(sizes) if min(sizes) > 0 else 0
        if (sizes <= 0).any():
            return 0
        return _capped_product(sizes, 1 << 64)  # beyond 2**64 only "too many" matters

    def run_without_dims(self, offset):
        """How many consecutive ndims <= 0 fields start at `offset` (at least one)."""
        end = len(self.view)
        at = offset + 4
        if at + 4 > end or _FIELD.unpack_from(self.view, at)[0] > 0:
            return 1
        run, window = 1, 16
        while at + 4 <= end:
            fields = np.frombuffer(self.view, _INT32, min(window, (end - at) // 4), at)
            positive = np.flatnonzero(fields > 0)
            if positive.size:
                return run + int(positive[0])
            run += len(fields)
            at += 4 * len(fields)
            window *= 2
        return run

    def __iter__(self):
        end = len(self.view)
        itemsize = self.dtype.itemsize
        offset, index = 0, 0
        while offset < end:
            if offset + 4 > end:
                raise FormatError(f"array {index} at byte {offset}: the file ends inside its "
                                  f"dimension count ({end - offset} of 4 bytes)")
            ndims = _FIELD.unpack_from(self.view, offset)[0]
            if ndims <= 0:
                run = self.run_without_dims(offset)
                yield self.empty((0,)), run
                offset += 4 * run
                index += run
                continue
            start, offset = offset, offset + 4 + 4 * ndims
            if offset > end:
                raise FormatError(f"array {index} at byte {start}: the file ends inside its "
                                  f"{ndims} sizes ({end - start - 4} bytes left)")
            sizes = self.sizes(ndims, start + 4)
            count = self.element_count(sizes)
            left = end - offset
            if count * itemsize > left:
                needs = (f"{count * itemsize} bytes" if count <= 1 << 64
                         else "more than 2**64 elements")
                raise FormatError(f"array {index} at byte {start}: shape {_describe(sizes)} of "
                                  f"{self.dtype} elements needs {needs}; {left} bytes are left")
            shape = _array_shape(sizes, count, itemsize)
            if count:
                yield np.ndarray(shape, self.dtype, buffer=self.view, offset=offset), 1
            else:
                yield self.empty(shape), 1
            offset += count * itemsize
            index += 1


def iter_arrays(data, dtype=np.float32):
    """Yield the arrays held in the bytes `data`, in file order, as views of `data` (read-only
    when `data` is). FormatError where `data` is not a sequence of whole arrays."""
    for array, repeat in _Scanner(data, dtype):
        for _ in range(repeat):
            yield array


def _read_file(path):
    """The bytes of the file at `path`, in a writable buffer sized to the file."""
    with open(path, "rb") as f:
        info = os.fstat(f.fileno())
        if not stat.S_ISREG(info.st_mode):
            return bytearray(f.read())  # a pipe or device: its length is known only at its end
        data = bytearray(info.st_size)
        del data[f.readinto(data):]
        rest = f.read()  # the file grew since fstat
        if rest:
            data += rest
        return data


def load(path, dtype=np.float32):
    """Every array of the file at `path`, as a list of numpy arrays. FormatError for a file that
    is not a sequence of whole arrays, OSError where it cannot be read, TypeError for a dtype
    the format cannot hold."""
    dtype = element_type(dtype)
    arrays = []
    for array, repeat in _Scanner(_read_file(path), dtype):
        if repeat == 1:
            arrays.append(array)
        else:
            arrays.extend(itertools.repeat(array, repeat))
    return arrays


def _statistics(flat):
    """min, max, mean and standard deviation of a flat real array, in float64, computed in
    chunks so that no copy of the whole array is made."""
    chunk = 1 << 20
    mean = float(np.mean(flat, dtype=np.float64))
    squares = 0.0
    for start in range(0, flat.size, chunk):
        deviations = flat[start:start + chunk].astype(np.float64) - mean
        squares += float(np.dot(deviations, deviations))
    return float(flat.min()), float(flat.max()), mean, math.sqrt(squares / flat.size)


def summary(array):
    """One line describing an array: shape, dtype and, when it has elements, its statistics."""
    text = f"shape {array.shape} dtype {array.dtype}"
    if not array.size:
        return text
    flat = array.reshape(-1)
    with np.errstate(all="ignore"), warnings.catch_warnings():
        warnings.simplefilter("ignore")
        if array.dtype.kind == "c":
            mean = complex(np.mean(flat, dtype=np.complex128))
            return text + f" mean {mean:.6g} max |z| {float(np.abs(flat).max()):.6g}"
        low, high, mean, std = _statistics(flat)
    return text + f" min {low:.6g} max {high:.6g} mean {mean:.6g} std {std:.6g}"


def _element_type_option(text):
    try:
        return element_type(text)
    except TypeError as error:
        raise argparse.ArgumentTypeError(str(error)) from None


def _one_line(text):
    return " ".join(str(text).splitlines())


def main(argv=None):
    parser = argparse.ArgumentParser(description="Show the arrays of an fwrite_ndarray file.")
    parser.add_argument("file")
    parser.add_argument("--dtype", default="float32", type=_element_type_option,
                        help="element type, a fixed-size number (default float32)")
    args = parser.parse_args(argv)
    try:
        arrays = load(args.file, args.dtype)
    except FormatError as error:
        message = str(error)
    except OSError as error:
        message = error.strerror or str(error)
    except MemoryError:
        message = "not enough memory to hold the file"
    else:
        message = None
    if message is not None:
        print(_one_line(f"ndarray.py: {args.file}: {message}"), file=sys.stderr)
        return 1
    try:
        _print_arrays(arrays)
        sys.stdout.flush()
    except BrokenPipeError:
        # The reader of our output went away (e.g. `| head`): stop quietly.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 1
    return 0


def _print_arrays(arrays):
    """One line per array; a run of empty arrays of one shape (a file of zero bytes is millions
    of them) shares one line."""
    if not arrays:
        print("no arrays")
    index = 0
    while index < len(arrays):
        array, last = arrays[index], index
        if not array.size:
            while last + 1 < len(arrays) and (arrays[last + 1] is array or (
                    not arrays[last + 1].size and arrays[last + 1].shape == array.shape)):
                last += 1
        label = f"array {index}" if last == index else f"arrays {index} to {last}"
        print(f"{label}: {summary(array)}")
        index = last + 1


if __name__ == "__main__":
    sys.exit(main())
