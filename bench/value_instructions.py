#!/usr/bin/env python3
"""Counts the instructions of the value code and its peers with callgrind and prints the ratios.

Usage: value_instructions.py PROGRAM [PROGRAM ...]  (the value_instructions builds: -O2, and -O3
for Haswell)

Each measure_* function of a program runs one operation 1000 times on operands read from arrays,
storing each result; its inclusive instruction count, less that of the bare loop (measure_loop),
over 1000 is the cost of one call. Callgrind counts the same on a loaded machine as on an idle
one, so these ratios are stable where times are not.

Each ratio is against the fastest peer that gives the library's bits over the same operands (the
program, run alone, reports which do): in the Haswell build these are the peers built a second time
with -ffp-contract=off (<peer>_unfused), since GCC contracts the others' a * b + c into FMAs. A
faster peer with other bits is printed beside, as information. A line with no same-bits peer is
measured against the fastest peer and says so. Exit status 0 whatever the verdicts.
"""
import os
import re
import subprocess
import sys
import tempfile

REPEATS = 1000

# Why a miss cannot be helped in a build for Haswell, where GCC fuses the peers' products into
# their additions (FMA) and cannot fuse ours: host products are rounded on their own.
FUSED = ("the peers fuse each product into the addition that uses it (one FMA for two "
         "instructions); ours are rounded on their own, the bits the tests pin")

# (what, ours, peers, limit on ours / fastest peer, why a miss cannot be helped[, why in a build
# whose peers fuse])
LINES = [
    ("cumat3 * cumat3", "ours_mat3_mul", ["glm_mat3_mul", "eigen_mat3_mul"], 1.2, "", FUSED),
    ("cumat3 * cuvect3", "ours_mat3_vec", ["glm_mat3_vec", "eigen_mat3_vec"], 1.2, "", FUSED),
    ("cumat3::inverse", "ours_mat3_inverse", ["glm_mat3_inverse", "eigen_mat3_inverse"], 1.3,
     "9 divisions by the determinant (in 3 vector divisions) where the peers multiply by one "
     "reciprocal, and the determinant by Sarrus from 0, 12 products in a fixed order",
     "as at -O2, and " + FUSED),
    ("cumat3f::inverse", "ours_mat3f_inverse", ["glm_mat3f_inverse", "eigen_mat3f_inverse"], 1.3,
     "as for cumat3::inverse", "as for cumat3::inverse"),
    ("cumat4 * cumat4", "ours_mat4_mul", ["glm_mat4_mul", "eigen_mat4_mul"], 1.2,
     "each element accumulated from 0 ((0 + a b) + ...): one addition more per element",
     FUSED + ", and each element is accumulated from 0"),
    ("cumat4f * cumat4f", "ours_mat4f_mul", ["glm_mat4f_mul", "eigen_mat4f_mul"], 1.2,
     "as for cumat4 * cumat4", "as for cumat4 * cumat4"),
    ("cumat4 * cuvect4", "ours_mat4_vec", ["glm_mat4_vec", "eigen_mat4_vec"], 1.2,
     "as for cumat4 * cumat4", "as for cumat4 * cumat4"),
    ("minverse (4x4 double)", "ours_minverse4", ["glm_minverse4", "eigen_minverse4"], 2.0,
     "the closed form: the determinant as 24 quadruple products added left to right, and 16 "
     "cofactors of six triple products each, all in a fixed order and each product rounded on "
     "its own, divided by the determinant; the peers share 2x2 minors and multiply by one "
     "reciprocal (Eigen with hand-written SIMD)", "as at -O2, and " + FUSED),
    ("minverse (4x4 float)", "ours_minverse4f", ["glm_minverse4f", "eigen_minverse4f"], 2.0,
     "as for the double minverse", "as for the double minverse"),
    ("cuvect3_cross", "ours_cross", ["glm_cross", "eigen_cross"], 1.2, "", FUSED),
    ("cuvect3_normalize", "ours_normalize", ["glm_normalize", "eigen_normalize"], 1.2,
     "each component divided by the norm (in one vector division) where GLM multiplies by one "
     "inverse square root; a zero or NaN norm is tested first",
     "as at -O2, and " + FUSED),
    ("cucomp128 multiply", "ours_complex_mul", ["std_complex_mul"], 1.0, "", FUSED),
    ("cucomp128 divide", "ours_complex_div", ["std_complex_div"], 1.0, ""),
    ("cmp::exp", "ours_complex_exp", ["std_complex_exp"], 1.0, ""),
    ("cmp::log", "ours_complex_log", ["std_complex_log"], 1.0, ""),
    ("dpr32_randf", "ours_randf", ["plain_lcg_randf", "std_minstd_uniform"], 1.0,
     "the seed goes through memory (a pointer the caller owns) on every draw"),
    ("dpr32_randnf", "ours_randnf", ["std_minstd_normal"], 1.0,
     "every deviate takes a logarithm, a square root and a cosine afresh, where "
     "std::normal_distribution returns every other one from its cache"),
]


def counts(program):
    """Inclusive instruction count of each measure_* function of program, per operation."""
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "callgrind.out")
        subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, program],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        text = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--threshold=100", out],
                              check=True, capture_output=True, text=True).stdout
    totals = {}
    for line in text.splitlines():
        m = re.match(r"\s*([\d,]+)\s+(?:\([^)]*\)\s+)?(?:\S*:)?measure_(\w+)\s", line)
        if m:
            totals[m.group(2)] = int(m.group(1).replace(",", ""))
    loop = totals.pop("loop", 0)
    return {name: (total - loop) / REPEATS for name, total in totals.items()}


def bits(program):
    """Each peer the program compares with the library, and whether its results have the same bits."""
    text = subprocess.run([program], check=True, capture_output=True, text=True).stdout
    return {m.group(1): m.group(2) == "same" for m in re.finditer(r"^bits (\w+) (same|other)$", text, re.M)}


def report(program):
    found = counts(program)
    compared = bits(program)
    same = {name for name, equal in compared.items() if equal}
    fused = "haswell" in os.path.basename(program)
    level = "-O3 -march=haswell" if fused else "-O2"
    print(f"\n== {os.path.basename(program)} ({level}): instructions per operation (callgrind), "
          "against the fastest peer with the library's bits")
    print(f"{'operation':<24} {'ours':>8} {'peer':>8} {'fastest same-bits peer':<38} {'ratio':>6} "
          f"{'limit':>6}  verdict  (faster peer with other bits)")
    missed = 0
    for what, ours, peers, limit, *whys in LINES:
        have = [(found[p], p) for base in peers for p in (base, base + "_unfused") if p in found]
        if ours not in found or not have:
            print(f"{what:<24} {'-':>8} {'-':>8} {'-':<38} {'-':>6} {limit:6.2f}  not run")
            continue
        matching = [h for h in have if h[1] in same]
        peer, name = min(matching or have)
        if not matching:
            name += " (other bits)" if name in compared else " (bits not compared)"
        ratio = found[ours] / peer
        met = ratio <= limit
        missed += 0 if met else 1
        other = min((h for h in have if h[1] in compared and h[1] not in same), default=None)
        info = f"  ({other[1]} {other[0]:.1f})" if other and other[0] < peer else ""
        print(f"{what:<24} {found[ours]:8.1f} {peer:8.1f} {name:<38} {ratio:6.2f} {limit:6.2f}  "
              f"{'met' if met else 'MISSED'}{info}")
        if not met:
            # Against a peer with other bits, in a build whose peers fuse, their FMAs explain part.
            why = whys[-1] if fused and not matching else whys[0]
            print("    why: " + (why or "nothing the library must keep explains it: a real miss"))
    print(f"{missed} limit(s) missed")


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    for program in sys.argv[1:]:
        report(program)
    return 0


if __name__ == "__main__":
    sys.exit(main())
