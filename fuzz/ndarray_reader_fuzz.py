#!/usr/bin/env python3
"""Byte-mutation fuzzer for tools/ndarray.py, the reader of fwrite_ndarray's files.

Mutates seed files (the committed corpus, files the writer produced) for a bounded time and checks
every input three ways:

- ndarray.load either returns arrays or raises ndarray.FormatError with a one-line message; any
  other exception is a fault. What it returns must agree with a plain reference walk of the layout
  (same arrays, same element bytes, same shapes where numpy can hold them; the same failing array
  and byte offset for a damaged file), and its peak memory (tracemalloc) must stay within
  MEMORY_FACTOR times the file size plus MEMORY_SLACK.
- ndarray.main (the command line, in process) exits 0 listing every array, or 1 with exactly one
  line "ndarray.py: FILE: ..." on standard error; nothing else.
- now and then the tool runs as its own process, under an address-space limit proportional to the
  file, and must print and exit exactly as the in-process run did (no traceback, no crash).

Inputs whose outcome (error kind, or the kinds of arrays read) is new join the corpus, so mutations
build on inputs that reached new corners. The first fault stops the run with status 1 and saves the
input under --artifacts; --replay FILE... checks given files only.

    ndarray_reader_fuzz.py [--seconds 45] [--seed N] [--artifacts DIR] SEED_FILE_OR_DIR...

Only the standard library and numpy.
"""

import argparse
import hashlib
import importlib
import io
import math
import os
import random
import re
import resource
import struct
import subprocess
import sys
import tempfile
import time
import tracemalloc
import traceback
from contextlib import redirect_stderr, redirect_stdout
from pathlib import Path

import numpy as np

TOOL = Path(__file__).resolve().parents[1] / "tools" / "ndarray.py"
ndarray = None  # the reader under test, loaded by use_reader


def use_reader(path):
    """Loads the reader module from `path` (the repository's tools/ndarray.py by default)."""
    global TOOL, ndarray
    TOOL = Path(path).resolve()
    sys.path.insert(0, str(TOOL.parent))
    ndarray = importlib.import_module(TOOL.stem)


MEMORY_FACTOR = 16  # loaded arrays cost at most ~13x a file of 12-byte records
MEMORY_SLACK = 64 << 10
PROCESS_LIMIT = 256 << 20  # address space for the tool's own process, plus 32x the file
MAX_INPUT = 1 << 16
OTHER_TYPES = ["<f8", "<u1", "<c8", "<f2", "?", "<i8"]
INTERESTING_INT32 = [0, 1, -1, 2, 3, 4, 31, 32, 33, 63, 64, 65, 255, 256, 65536, 2**16 - 1,
                     2**30, 2**31 - 1, -2**31, -2**31 + 1, 1 << 24, 0x01010101]


def _numpy_max_dims():
    for ndim in (64, 32):
        try:
            np.empty((1,) * ndim, np.uint8)
            return ndim
        except ValueError:
            pass
    return 32


NUMPY_MAX_DIMS = _numpy_max_dims()


class Fault(Exception):
    """The reader did something a reader must not."""


# --- The reference walk of the layout ------------------------------------------------------

def reference(data, itemsize):
    """What a file holds, walked plainly: ([(ndims, clamped sizes, element bytes)], failure),
    failure being (array index, byte offset) of the first array the file cuts short, or None."""
    arrays, at, end = [], 0, len(data)
    while at < end:
        if at + 4 > end:
            return arrays, (len(arrays), at)
        (ndims,) = struct.unpack_from("<i", data, at)
        if ndims <= 0:
            arrays.append((ndims, (), b""))
            at += 4
            continue
        begin = at + 4 + 4 * ndims
        if begin > end:
            return arrays, (len(arrays), at)
        sizes = struct.unpack_from(f"<{ndims}i", data, at + 4)
        count = 1
        for size in sizes:
            count = 0 if size <= 0 or count == 0 else min(count * size, end + 1)
        if begin + count * itemsize > end:
            return arrays, (len(arrays), at)
        arrays.append((ndims, tuple(max(size, 0) for size in sizes),
                       data[begin:begin + count * itemsize]))
        at = begin + count * itemsize
    return arrays, None


def numpy_can_hold(shape, itemsize):
    nbytes = itemsize
    for size in shape:
        nbytes *= size or 1
    return len(shape) <= NUMPY_MAX_DIMS and nbytes <= np.iinfo(np.intp).max


def compare(arrays, error, data, dtype):
    """Checks what load gave against the reference walk."""
    expected, failure = reference(data, dtype.itemsize)
    if (error is None) != (failure is None):
        raise Fault(f"load {'raised ' + repr(str(error)) if error else 'succeeded'}, but the "
                    f"reference walk {'fails at array %d, byte %d' % failure if failure else 'succeeds'}")
    if error is not None:
        if not str(error).startswith("array %d at byte %d: " % failure):
            raise Fault(f"message {str(error)!r} does not name array {failure[0]} at byte {failure[1]}")
        return
    if len(arrays) != len(expected):
        raise Fault(f"{len(arrays)} arrays loaded, the file holds {len(expected)}")
    for index, (array, (ndims, sizes, elements)) in enumerate(zip(arrays, expected)):
        where = f"array {index}"
        if not isinstance(array, np.ndarray) or array.dtype != dtype:
            raise Fault(f"{where}: {type(array).__name__} of {getattr(array, 'dtype', '?')}, not {dtype}")
        if array.tobytes() != elements:
            raise Fault(f"{where}: elements differ from the file's bytes")
        if ndims <= 0:
            wanted_ok = array.shape == (0,)
        elif numpy_can_hold(sizes, dtype.itemsize):
            wanted_ok = array.shape == sizes
        else:  # merged: leading sizes kept, the product unchanged
            wanted_ok = (array.ndim <= NUMPY_MAX_DIMS and array.shape[:-1] == sizes[:array.ndim - 1]
                         and math.prod(array.shape) == math.prod(sizes))
        if not wanted_ok:
            raise Fault(f"{where}: shape {array.shape} for stored ndims {ndims} sizes {sizes[:40]}")


# --- Running the reader ----------------------------------------------------------------------

def run_load(path, size, dtype):
    """ndarray.load under tracemalloc: (arrays, FormatError or None)."""
    tracemalloc.reset_peak()
    before = tracemalloc.get_traced_memory()[0]
    arrays, error = None, None
    try:
        arrays = ndarray.load(path, dtype)
    except ndarray.FormatError as caught:
        error = caught
    except Exception as caught:  # noqa: BLE001 - any other exception is the fault we look for
        raise Fault(f"load raised {type(caught).__name__}: {caught}") from caught
    peak = tracemalloc.get_traced_memory()[1] - before
    if peak > MEMORY_FACTOR * size + MEMORY_SLACK:
        raise Fault(f"load took {peak} bytes for a {size}-byte file")
    if error is not None and ("\n" in str(error) or not str(error)):
        raise Fault(f"message is not one line: {str(error)!r}")
    return arrays, error


def listed_count(output):
    """How many arrays the tool's listing names ("array K: ..." or "arrays A to B: ...")."""
    count = 0
    for line in output.splitlines():
        match = re.fullmatch(r"(?:array (\d+)|arrays (\d+) to (\d+)): shape \(.*\) dtype \S+.*", line)
        if match is None or int(match[1] or match[2]) != count:
            raise Fault(f"unexpected listing line {line!r}")
        count = int(match[3] or match[1]) + 1
    return count


def run_cli(path, argv, arrays, error):
    """ndarray.main in process; returns (status, stdout, stderr)."""
    out, err = io.StringIO(), io.StringIO()
    try:
        with redirect_stdout(out), redirect_stderr(err):
            status = ndarray.main(argv)
    except BaseException as caught:  # noqa: BLE001 - SystemExit included: main returns its status
        raise Fault(f"main raised {type(caught).__name__}: {caught}") from caught
    out, err = out.getvalue(), err.getvalue()
    if error is not None:
        if status != 1 or out or err.count("\n") != 1 or not err.startswith(f"ndarray.py: {path}: "):
            raise Fault(f"unreadable file gave status {status}, stdout {out[:200]!r}, stderr {err[:200]!r}")
    else:
        if status != 0 or err:
            raise Fault(f"readable file gave status {status}, stderr {err[:200]!r}")
        listed = 0 if out == "no arrays\n" else listed_count(out)
        if listed != len(arrays):
            raise Fault(f"listing names {listed} arrays, load gave {len(arrays)}")
    return status, out, err


def limit_address_space(size):
    limit = PROCESS_LIMIT + 32 * size
    return lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit))


def run_process(argv, size, expected):
    """The tool as its own process must behave exactly as in process."""
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1", PYTHONDONTWRITEBYTECODE="1")
    done = subprocess.run([sys.executable, str(TOOL), *argv], capture_output=True, text=True,
                          timeout=60, env=env, preexec_fn=limit_address_space(size))
    if (done.returncode, done.stdout, done.stderr) != expected:
        raise Fault(f"the tool's process gave status {done.returncode}, stdout {done.stdout[:200]!r}, "
                    f"stderr {done.stderr[-400:]!r}; in process: {expected[0]}, {expected[2][:200]!r}")


def signature(arrays, error):
    """A coarse description of the outcome; new ones join the corpus."""
    if error is not None:
        return re.sub(r"\d+", "#", str(error).split(": ", 1)[-1])
    def bucket(n):
        return n if n < 4 else 1 << n.bit_length()
    kinds = tuple((bucket(a.ndim), a.size > 0, bucket(a.size)) for a in arrays[:12])
    return (bucket(len(arrays)), kinds)


class Checker:
    def __init__(self, workdir):
        self.path = os.path.join(workdir, "input.bin")
        self.runs = 0

    def check(self, data, dtype, in_process_only=False):
        with open(self.path, "wb") as f:
            f.write(data)
        dtype = np.dtype(dtype)
        arrays, error = run_load(self.path, len(data), dtype)
        compare(arrays, error, data, dtype)
        argv = [self.path] if dtype == np.float32 else [self.path, "--dtype", dtype.str]
        expected = run_cli(self.path, argv, arrays, error)
        if not in_process_only:
            run_process(argv, len(data), expected)
        self.runs += 1
        return signature(arrays, error)


# --- Mutations -------------------------------------------------------------------------------

def fresh_file(rng):
    """A short sequence of arrays in the writer's layout, with sizes from the corners."""
    parts = []
    for _ in range(rng.randint(1, 4)):
        roll = rng.random()
        if roll < 0.15:
            parts.append(struct.pack("<i", rng.choice([0, -1, -2**31])))
            continue
        ndims = rng.choice([1, 2, 3, 4, 31, 32, 33, 64, 65, 70]) if roll < 0.6 else rng.randint(1, 8)
        sizes = [rng.choice([1, 1, 1, 2, 3, 0, -1, 2**30, 2**31 - 1, 65536]) if rng.random() < 0.5
                 else 1 for _ in range(ndims)]
        count = 0 if min(sizes) <= 0 else math.prod(sizes)
        parts.append(struct.pack(f"<{ndims + 1}i", ndims, *sizes))
        parts.append(rng.randbytes(4 * count) if count <= 64 else rng.randbytes(rng.randint(0, 64)))
    return b"".join(parts)


def mutate(rng, data, corpus):
    data = bytearray(data)
    for _ in range(rng.choice([1, 1, 2, 3, 4])):
        roll = rng.randrange(11)
        at = rng.randrange(len(data) + 1)
        if roll == 0 and data:
            data[min(at, len(data) - 1)] ^= 1 << rng.randrange(8)
        elif roll == 1 and data:
            data[min(at, len(data) - 1)] = rng.choice([0, 1, 0x7F, 0x80, 0xFF, rng.randrange(256)])
        elif roll in (2, 3):  # an int32 field, usually on the 4-byte grid the layout uses
            at = at - at % 4 if rng.random() < 0.8 else at
            value = rng.choice(INTERESTING_INT32 + [len(data) // 4, rng.randint(-2**31, 2**31 - 1)])
            data[at:at + 4] = struct.pack("<i", value)
        elif roll == 4:
            data[at:at] = rng.randbytes(rng.choice([1, 2, 3, 4, 8, 16]))
        elif roll == 5 and data:
            del data[at:at + rng.choice([1, 2, 3, 4, 8, 64])]
        elif roll == 6:
            del data[at:]
        elif roll == 7 and data:  # repeat a chunk: more records of the same kind
            start = rng.randrange(len(data))
            chunk = data[start:start + rng.choice([4, 8, 12, 64, 512])]
            data[at:at] = chunk * rng.choice([1, 2, 16, 256])
        elif roll == 8:
            other = rng.choice(corpus)
            data[at:] = other[rng.randrange(len(other) + 1):]
        elif roll == 9:
            data[at:at] = fresh_file(rng)
        else:  # a run of zero bytes: ndims 0 records, or zeroed sizes and elements
            data[at:at + rng.choice([4, 16, 256, 4096])] = bytes(rng.choice([4, 16, 256, 4096]))
    return bytes(data[:MAX_INPUT])


# --- The run ---------------------------------------------------------------------------------

def seed_files(paths):
    for path in map(Path, paths):
        if path.is_dir():
            yield from sorted(p for p in path.iterdir() if p.is_file())
        elif path.is_file():
            yield path
        else:
            sys.exit(f"ndarray_reader_fuzz: no seed file or directory {path}")


def report_fault(fault, data, artifacts):
    os.makedirs(artifacts, exist_ok=True)
    name = os.path.join(artifacts, "ndarray-reader-fault-" + hashlib.sha1(data).hexdigest()[:16] + ".bin")
    with open(name, "wb") as f:
        f.write(data)
    print(f"FAULT: {fault}", file=sys.stderr)
    if fault.__cause__ is not None:
        traceback.print_exception(fault.__cause__, file=sys.stderr)
    print(f"input ({len(data)} bytes) saved as {name}; first bytes: {data[:96].hex()}", file=sys.stderr)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("seeds", nargs="+", help="seed files or directories of them")
    parser.add_argument("--seconds", type=float, default=45.0)
    parser.add_argument("--seed", type=int, default=None, help="random seed (default: random, printed)")
    parser.add_argument("--artifacts", default=".", help="where a faulting input is saved")
    parser.add_argument("--tool", default=str(TOOL), help="the reader to fuzz (default: %(default)s)")
    parser.add_argument("--process-every", type=int, default=200,
                        help="run the tool as its own process for every N-th input")
    parser.add_argument("--replay", action="store_true", help="check the given files only")
    args = parser.parse_args(argv)
    use_reader(args.tool)
    seed = args.seed if args.seed is not None else int.from_bytes(os.urandom(4), "little")
    rng = random.Random(seed)
    # argparse looks its texts up in message catalogues on every parser the tool builds; with the
    # C language that lookup is skipped (the texts are the same).
    os.environ["LANGUAGE"] = "C"
    tracemalloc.start()
    # Every input is written to a file; a memory file system keeps that cheap where there is one.
    scratch = "/dev/shm" if os.access("/dev/shm", os.W_OK) else None
    with tempfile.TemporaryDirectory(dir=scratch) as workdir:
        checker = Checker(workdir)
        corpus, outcomes = [], set()
        data = b""
        try:
            for path in seed_files(args.seeds):
                data = path.read_bytes()
                outcomes.add(checker.check(data, np.float32))
                corpus.append(data[:MAX_INPUT])
            if args.replay:
                print(f"ndarray reader replay: {checker.runs} files, 0 faults")
                return 0
            start = time.monotonic()
            while time.monotonic() - start < args.seconds:
                data = mutate(rng, rng.choice(corpus), corpus)
                dtype = np.float32 if rng.random() < 0.8 else rng.choice(OTHER_TYPES)
                outcome = checker.check(data, dtype, in_process_only=checker.runs % args.process_every != 0)
                if outcome not in outcomes and len(corpus) < 4096:
                    outcomes.add(outcome)
                    corpus.append(data)
        except Fault as fault:
            report_fault(fault, data, args.artifacts)
            print(f"ndarray reader fuzz: seed {seed}, FAULT after {checker.runs} inputs", file=sys.stderr)
            return 1
    elapsed = time.monotonic() - start
    print(f"ndarray reader fuzz: seed {seed}, {checker.runs} inputs in {elapsed:.0f} s "
          f"({checker.runs / elapsed:.0f}/s), corpus {len(corpus)}, outcomes {len(outcomes)}, 0 faults")
    return 0


if __name__ == "__main__":
    sys.exit(main())
