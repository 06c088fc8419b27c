// One buffer of random floats spread over MPI ranks, summed exactly. Each rank fills its contiguous
// slice so that the slices together are bit for bit the buffer one process fills with
// zudediv::dbuff_rand_dpr32 (same seed, same launch size), adds its slice into an exact
// accumulator, and the accumulators are merged by an MPI reduction: the sum is the same bits for
// any number of ranks, and it is the correctly rounded sum of the whole buffer.
//
//   mpirun -n 4 ./mpi-fill-cpu [--elements N] [--seed S] [--blocks B] [--threads T]
//   ./mpi-fill-cpu --single ...   the reference: one process fills and sums the whole buffer
//
// Rank 0 prints the sum (with its bits), a checksum of the fill and the caller's seed after it.
// With one GPU per rank, each rank takes the GPU of its rank on its node.
#include "fill_slice.h"

#include <mpi.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct options {
    long long elements = 4000000;
    std::int32_t seed = 15;
    int blocks = zudediv::didad_defnblocks;
    int threads = zudediv::didad_defnthreads;
    bool single = false;
};

options parse(int argc, char** argv)
{
    options o;
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        if (arg == "--single") {
            o.single = true;
            continue;
        }
        const char* value = k + 1 < argc ? argv[++k] : "";
        if (arg == "--elements") {
            o.elements = std::atoll(value);
        } else if (arg == "--seed") {
            o.seed = std::int32_t(std::atol(value));
        } else if (arg == "--blocks") {
            o.blocks = std::atoi(value);
        } else if (arg == "--threads") {
            o.threads = std::atoi(value);
        } else {
            std::fprintf(stderr, "unknown argument %s\n", arg.c_str());
            std::exit(2);
        }
    }
    // A launch the device would refuse leaves the buffer unfilled, and its sum would still print.
    if (o.elements < 1 || o.elements > 2147483647LL || o.blocks < 1 || o.threads < 1 || o.threads > 1024 ||
        static_cast<long long>(o.blocks) * o.threads > 2147483647LL) {
        std::fprintf(stderr,
                     "elements must lie in [1, 2^31 - 1], threads in [1, 1024], blocks be positive and "
                     "blocks x threads at most 2^31 - 1\n");
        std::exit(2);
    }
    return o;
}

// Stops every rank; a runtime call that failed is named with the runtime's text.
[[noreturn]] void fail(const char* what, const char* why)
{
    std::fprintf(stderr, "%s: %s\n", what, why);
    MPI_Abort(MPI_COMM_WORLD, 1);
    std::exit(1);
}

[[noreturn]] void fail(const char* call) { fail(call, cudaGetErrorString(cudaGetLastError())); }

// A position-weighted sum of the elements' bits, sum of (j + 1) * bits(x_j) modulo 2^64: slices
// add up to the whole buffer's, and any element moved or changed changes it.
std::uint64_t checksum(const std::vector<float>& values, long long first)
{
    std::uint64_t sum = 0;
    for (std::size_t k = 0; k < values.size(); ++k) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &values[k], sizeof bits);
        sum += std::uint64_t(first + static_cast<long long>(k) + 1) * bits;
    }
    return sum;
}

// MPI's reduction of accumulators sent as bytes: merged, never added as bytes.
void merge_accumulators(void* in, void* inout, int* count, MPI_Datatype*)
{
    for (int k = 0; k < *count; ++k) {
        zudediv::exact_accumulator a;
        zudediv::exact_accumulator b;
        std::memcpy(&a, static_cast<char*>(in) + k * sizeof a, sizeof a);
        std::memcpy(&b, static_cast<char*>(inout) + k * sizeof b, sizeof b);
        b.merge(a);
        std::memcpy(static_cast<char*>(inout) + k * sizeof b, &b, sizeof b);
    }
}

struct result {
    zudediv::exact_accumulator sum;
    std::uint64_t checksum = 0;
    std::int32_t seed_after = 0;
};

// Fills elements [first, first + count) and adds them up.
result fill_and_sum(const options& o, long long first, int count)
{
    result r;
    if (count == 0) {
        r.seed_after = zudediv::dpr32_fill_seed(o.seed, std::uint32_t(std::int64_t(o.blocks) * o.threads - 1));
        return r;
    }
    float* device = nullptr;
    if (cudaMalloc(&device, sizeof(float) * std::size_t(count)) != cudaSuccess) fail("cudaMalloc");
    if (o.single) {
        r.seed_after = o.seed;
        // The fill prints its own error and reads it; the buffer starts as NaNs, so an unfilled
        // buffer cannot pass for a filled one.
        zudediv::dbuff_setall(device, count, zudediv::fnan, o.blocks, o.threads);
        zudediv::dbuff_rand_dpr32(device, count, &r.seed_after, o.blocks, o.threads);
    } else {
        fill_slice(device, first, count, o.seed, o.blocks, o.threads);
        const cudaError_t ran = cudaDeviceSynchronize();
        const cudaError_t launched = cudaGetLastError();
        if (ran != cudaSuccess || launched != cudaSuccess) {
            fail("fill_slice", cudaGetErrorString(launched != cudaSuccess ? launched : ran));
        }
        r.seed_after = zudediv::dpr32_fill_seed(o.seed, std::uint32_t(std::int64_t(o.blocks) * o.threads - 1));
    }
    r.sum = zudediv::dbuff_accumulate_exact(device, count);
    // One process has the whole buffer: its sum is dbuff_sum_exact's, rounded from that accumulator.
    if (o.single && zudediv::dbuff_sum_exact(device, count) != r.sum.to_float()) {
        fail("dbuff_sum_exact", "differs from the accumulator's rounding");
    }
    std::vector<float> host(std::size_t(count), 0.0f);
    if (cudaMemcpy(host.data(), device, sizeof(float) * host.size(), cudaMemcpyDeviceToHost) != cudaSuccess) {
        fail("cudaMemcpy");
    }
    r.checksum = checksum(host, first);
    cudaFree(device);
    return r;
}

}  // namespace

int main(int argc, char** argv)
{
    MPI_Init(&argc, &argv);
    int rank = 0;
    int ranks = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &ranks);
    const options o = parse(argc, argv);

    // One GPU per rank on each node (the CPU device has one).
    MPI_Comm node;
    MPI_Comm_split_type(MPI_COMM_WORLD, MPI_COMM_TYPE_SHARED, rank, MPI_INFO_NULL, &node);
    int node_rank = 0;
    MPI_Comm_rank(node, &node_rank);
    int devices = 0;
    if (cudaGetDeviceCount(&devices) != cudaSuccess || devices < 1) fail("no device");
    if (cudaSetDevice(node_rank % devices) != cudaSuccess) fail("cudaSetDevice");

    // The reference fills the whole buffer on rank 0; otherwise rank r takes the r-th slice.
    long long first = 0;
    long long count = o.elements;
    if (!o.single) {
        first = o.elements * rank / ranks;
        count = o.elements * (rank + 1) / ranks - first;
    } else if (rank != 0) {
        count = 0;
    }
    const result mine = fill_and_sum(o, first, int(count));

    MPI_Datatype accumulator_type;
    MPI_Type_contiguous(int(sizeof(zudediv::exact_accumulator)), MPI_BYTE, &accumulator_type);
    MPI_Type_commit(&accumulator_type);
    MPI_Op merge;
    MPI_Op_create(merge_accumulators, 1, &merge);
    zudediv::exact_accumulator total;
    MPI_Reduce(&mine.sum, &total, 1, accumulator_type, merge, 0, MPI_COMM_WORLD);
    std::uint64_t total_checksum = 0;
    MPI_Reduce(&mine.checksum, &total_checksum, 1, MPI_UINT64_T, MPI_SUM, 0, MPI_COMM_WORLD);
    MPI_Op_free(&merge);
    MPI_Type_free(&accumulator_type);

    if (rank == 0) {
        const float sum = total.to_float();
        std::uint32_t bits = 0;
        std::memcpy(&bits, &sum, sizeof bits);
        std::printf("%s on %d rank%s\n", o.single ? "one process" : "slices", ranks, ranks == 1 ? "" : "s");
        std::printf("elements %lld, seed %" PRId32 ", launch %d x %d\n", o.elements, o.seed, o.blocks, o.threads);
        std::printf("sum %.9g (bits 0x%08" PRIx32 "), as double %.17g\n", double(sum), bits, total.to_double());
        std::printf("checksum of the fill 0x%016" PRIx64 "\n", total_checksum);
        std::printf("seed after the fill %" PRId32 "\n", mine.seed_after);
    }
    MPI_Comm_free(&node);
    MPI_Finalize();
    return 0;
}
