// The API tour of docs/api-tour.md and README.md, compiled and run: every ```cpp block of the tour
// stands verbatim in this file (tests/tools/check_docs_snippets.py checks that), inside a test that
// asserts its outcome.
#include "zudediv/zudediv.h"

#include <gtest/gtest.h>

#include <cstdio>

// The blocks keep the layout the docs show.
// clang-format off
namespace {

using namespace zudediv;

// tour: scalars
TEST(Tour, Scalars)
{
    int r = zudediv::mod(-7, 3);              // 2: the remainder folded back by one modulus
    int q = zudediv::truediv(-7, 2);          // -4: rounded toward minus infinity
    double a = zudediv::arg(-1.0, 0.0);       // 3*pi/2, in [0, 2*pi)
    double m = zudediv::min(zudediv::nan, 1.0);  // 1: a NaN is ignored
    EXPECT_EQ(r, 2);
    EXPECT_EQ(q, -4);
    EXPECT_EQ(a, 4.712388980384691);
    EXPECT_EQ(m, 1.0);
}

// tour: vectors
TEST(Tour, VectorsAndMatrices)
{
    zudediv::cumat3 m(2, 0, 0,
                      0, 4, 0,
                      0, 0, 5);               // arguments in row order, stored column-major
    zudediv::cumat3 inv = m.inverse();        // diag(0.5, 0.25, 0.2); a singular m gives +inf
    zudediv::cuvect3 axis(0, 0, 1);
    zudediv::cumat3 r = zudediv::rotmat_from_axisangle(axis, zudediv::pi / 2);
    zudediv::cuvect3 v = r * zudediv::cuvect3(1, 0, 0);   // (0, -1, 0): turns by minus the angle
    EXPECT_EQ(inv(1, 1), 0.25);
    EXPECT_NEAR(v.y, -1.0, 1e-15);
}

// tour: complex
TEST(Tour, ComplexNumbers)
{
    using namespace zudediv::cmp;
    cucomp128 z = dtocomp(0, 1);
    cucomp128 w = pow(z, dtocomp(2, 0));      // (-1, 1.2e-16)
    cucomp128 l = log(dtocomp(-1, 0));        // (0, pi): the angle lies in [0, 2*pi)
    bool zero_division = (z / 0.0).isinf();   // (+inf, +inf)
    EXPECT_NEAR(w.re, -1.0, 1e-15);
    EXPECT_EQ(l.im, 3.141592653589793);
    EXPECT_TRUE(zero_division);
}

// tour: generators
TEST(Tour, GeneratorsAndHashes)
{
    std::int32_t seed = 133;
    float u = zudediv::dpr32_randf(&seed);    // 0.0062..., seed is now 3343222
    float g = zudediv::dpr32_randnf(&seed);   // a standard normal deviate (two steps)
    float h = zudediv::fhash3d_su(1, 2, 3);   // repeatable noise in [0, 1)
    EXPECT_NEAR(u, 0.0062, 1e-4);
    EXPECT_TRUE(g == g);
    EXPECT_TRUE(h >= 0 && h < 1);
}

// tour: kernels
__global__ void scale(float* data, int n, float factor)
{
    for (long long i = zudediv::grid_thread_index(); i < n; i += zudediv::grid_thread_count()) {
        data[i] *= factor;
    }
}

TEST(Tour, DeviceBuffersAndYourOwnKernels)
{
    const int n = 1000;
    float* buf = nullptr;
    cudaMalloc(&buf, n * sizeof(float));
    zudediv::dbuff_setall(buf, n, 1.0f, 4, 128);
    scale<<<4, 128>>>(buf, n, 3.0f);                            // as written for nvcc, either backend
    float sum = zudediv::dbuff_sum(buf, n);                      // 3000
    std::int32_t seed = 15;
    zudediv::dbuff_rand_dpr32(buf, n, &seed, 2, 64);             // uniform fill, seed advanced
    float lo = 0, hi = 0;
    zudediv::dbuff_minmax(buf, n, &lo, &hi);
    cudaFree(buf);
    EXPECT_EQ(sum, 3000.0f);
    EXPECT_TRUE(lo >= 0 && hi <= 1);
}

// tour: arrays
TEST(Tour, HostDeviceArraysAndTheFileWriter)
{
    zudediv::cuarray<float> data;
    data.resize(12);                          // twelve zeros
    zudediv::cuarray<float>* device_copy = nullptr;
    int status = data.device_send(&device_copy);   // 1; a kernel can now take device_copy
    data.device_free(&device_copy);                // device_copy is null again

    zudediv::cuarray<int> shape;
    shape.resize(2);
    shape.data[0] = 3;
    shape.data[1] = 4;
    std::FILE* f = std::tmpfile();
    int written = zudediv::fwrite_ndarray(f, &shape, &data);   // 2, 3, 4, then 12 floats
    std::fclose(f);

    zudediv::curarray<int> ragged;
    ragged.init(0, 3);                        // three arrays on device 0
    ragged.resize(2, 5);
    zudediv::curarray_device_new(&ragged);
    zudediv::curarray_push(&ragged);          // host to device; curarray_pull brings it back
    EXPECT_EQ(status, 1);
    EXPECT_EQ(device_copy, nullptr);
    EXPECT_EQ(written, 0);
    EXPECT_NE(ragged.devptr, nullptr);
}

}  // namespace
// clang-format on
