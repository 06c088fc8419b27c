// The fault report of a kernel whose body the CPU device inlines into its loop over a row of
// threads must name the thread that faulted, however the compiler arranges the loop: a fault
// through an index, one in a later row of a later block, one through an address that only a branch
// on the index selects, a body whose own loop is unrolled, and blocks of two and three dimensions;
// loads the compiler may take out of the loop (they depend on no thread index), after a launch that
// left another thread's index stored; a template kernel calling a functor on restrict pointers.
// Built at -O2 and at -O3, which arrange loops differently.
#include "cpudevice_scopes.h"
#include "zudediv/launch.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <vector>

namespace {

// Floats that may be read up to a page that faults: floats_before_fault(n)[n] is the first that
// faults. Floats, not ints: the compiler may assume that float accesses leave the stored index
// alone, and move them across its store.
const float* floats_before_fault(std::size_t n)
{
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* base = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED || n * sizeof(float) > page) return nullptr;
    char* edge = static_cast<char*>(base) + page;
    if (mprotect(edge, page, PROT_NONE) != 0) return nullptr;
    return reinterpret_cast<const float*>(edge) - n;
}

float* scratch()
{
    static std::vector<float> out(1 << 16);
    return out.data();
}

// Each thread reads its own element: every thread from the first faulting one on faults, so the
// report names the first of them only if no thread's read runs before the previous thread's.
__global__ void copy_one_each(const float* in, float* out)
{
    const unsigned i = blockIdx.x * blockDim.x + threadIdx.x;
    out[i] = in[i];
}

// The same with four elements a thread, in a loop the compiler unrolls.
__global__ void copy_four_each(const float* in, float* out)
{
    const unsigned i = blockIdx.x * blockDim.x + threadIdx.x;
    for (unsigned k = 0; k < 4; ++k) out[4 * i + k] = in[4 * i + k] + float(k);
}

// The faulting address depends on no index: only the branch on it picks the thread.
__global__ void store_in_thread_5(float* p)
{
    if (threadIdx.x == 5) *p = 1;
}

// Every thread stores to the same place: the first of them faults first.
__global__ void store_in_every_thread(float* p) { *p = 1.0f; }

__global__ void store_in_thread_1_2_z(float* p, unsigned z)
{
    if (threadIdx.x == 1 && threadIdx.y == 2 && threadIdx.z == z) *p = 1;
}

// The faulting load depends on the block only: the compiler may load it once for the row.
__global__ void load_by_block(const float* in, float* out) { out[threadIdx.x] = in[100 * blockIdx.x]; }

// Every thread loads from the same place.
__global__ void load_in_every_thread(const float* in, float* out) { out[threadIdx.x] = *in; }

struct scaled_copy {
    const float* __restrict__ in;
    float* __restrict__ out;
    __device__ void operator()(unsigned i) const { out[i] = 2.0f * in[i]; }
};
template <typename F>
__global__ void for_each_thread(F f)
{
    f(blockIdx.x * blockDim.x + threadIdx.x);
}

float* const wild = reinterpret_cast<float*>(std::ptrdiff_t(1) << 44);

TEST(FaultThreadDeathTest, TheReportNamesTheThreadThatFaulted)
{
    if (under_sanitizer()) GTEST_SKIP() << "the sanitizers report faults themselves";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // One worker: the blocks run in order, so the first thread to fault is the one named.
    const worker_count_scope one_worker(1);
    const struct {
        const char* what;
        void (*launch)();
        const char* thread;
    } cases[] = {
        {"an index, <<<>>>", [] { copy_one_each<<<4, 32>>>(floats_before_fault(2 * 32 + 5), scratch()); },
         "block \\(2, 0, 0\\), thread \\(5, 0, 0\\)"},
        {"an index, launch<kernel>",
         [] { zudediv::launch<copy_one_each>(dim3(4), dim3(32), floats_before_fault(2 * 32 + 5), scratch()); },
         "block \\(2, 0, 0\\), thread \\(5, 0, 0\\)"},
        {"a later row", [] { copy_one_each<<<8, 256>>>(floats_before_fault(3 * 256 + 200), scratch()); },
         "block \\(3, 0, 0\\), thread \\(200, 0, 0\\)"},
        {"a later row, launch(kernel)",
         [] { zudediv::launch(copy_one_each, dim3(8), dim3(256), floats_before_fault(3 * 256 + 200), scratch()); },
         "block \\(3, 0, 0\\), thread \\(200, 0, 0\\)"},
        {"an unrolled body", [] { copy_four_each<<<4, 32>>>(floats_before_fault(4 * (32 + 9) + 2), scratch()); },
         "block \\(1, 0, 0\\), thread \\(9, 0, 0\\)"},
        {"an unrolled body, launch<kernel>",
         [] { zudediv::launch<copy_four_each>(dim3(4), dim3(32), floats_before_fault(4 * (32 + 9)), scratch()); },
         "block \\(1, 0, 0\\), thread \\(9, 0, 0\\)"},
        {"a branch on the index", [] { store_in_thread_5<<<1, 64>>>(wild); },
         "block \\(0, 0, 0\\), thread \\(5, 0, 0\\)"},
        {"a branch on the index, launch<kernel>", [] { zudediv::launch<store_in_thread_5>(dim3(1), dim3(64), wild); },
         "block \\(0, 0, 0\\), thread \\(5, 0, 0\\)"},
        {"the same address in every thread", [] { store_in_every_thread<<<2, 64>>>(wild); },
         "block \\(0, 0, 0\\), thread \\(0, 0, 0\\)"},
        {"the same address in every thread, launch<kernel>",
         [] { zudediv::launch<store_in_every_thread>(dim3(2), dim3(64), wild); },
         "block \\(0, 0, 0\\), thread \\(0, 0, 0\\)"},
        {"a 2-D block", [] { store_in_thread_1_2_z<<<2, dim3(4, 3)>>>(wild, 0); },
         "block \\(0, 0, 0\\), thread \\(1, 2, 0\\)"},
        {"a 3-D block", [] { store_in_thread_1_2_z<<<2, dim3(4, 3, 5)>>>(wild, 3); },
         "block \\(0, 0, 0\\), thread \\(1, 2, 3\\)"},
        {"a 3-D block, launch<kernel>",
         [] { zudediv::launch<store_in_thread_1_2_z>(dim3(2), dim3(4, 3, 5), wild, 3u); },
         "block \\(0, 0, 0\\), thread \\(1, 2, 3\\)"},
        {"a load by block only", [] { load_by_block<<<4, 32>>>(floats_before_fault(2 * 100), scratch()); },
         "block \\(2, 0, 0\\), thread \\(0, 0, 0\\)"},
        {"a load by block only, launch<kernel>",
         [] { zudediv::launch<load_by_block>(dim3(4), dim3(32), floats_before_fault(2 * 100), scratch()); },
         "block \\(2, 0, 0\\), thread \\(0, 0, 0\\)"},
        {"the same load in every thread, after a launch",
         [] {
             copy_one_each<<<1, 64>>>(scratch(), scratch() + 64);
             load_in_every_thread<<<2, 64>>>(wild, scratch());
         },
         "block \\(0, 0, 0\\), thread \\(0, 0, 0\\)"},
        {"a functor in a template kernel",
         [] {
             for_each_thread<<<4, 32>>>(scaled_copy{floats_before_fault(2 * 32 + 5), scratch()});
         },
         "block \\(2, 0, 0\\), thread \\(5, 0, 0\\)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_DEATH(c.launch(), std::string("SIGSEGV in kernel .*, ") + c.thread + " of a grid");
    }
}

}  // namespace
