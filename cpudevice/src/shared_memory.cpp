// Whether an address is the running block's shared memory, for the operations whose results
// differ between shared and global memory on a GPU (a float atomic add keeps subnormals in shared
// memory and flushes them in global memory). Static `__shared__` variables are thread-locals of the
// worker (platform.h), so they lie in the calling thread's TLS blocks; dynamic shared memory is the
// worker's buffer. The TLS blocks are read from the loader once per run of blocks that asks, and
// again after an address was not found: a module loaded later, or whose thread-locals this thread
// touched first now, is then found too.
#include "worker.h"

#include <cstdint>

#include <link.h>

namespace zudediv {
namespace cpudevice {

namespace {

constexpr int most_tls_blocks = 32;

struct tls_span {
    std::uintptr_t low;
    std::uintptr_t high;
};

// The calling thread's TLS blocks, as the loader last reported them.
struct tls_blocks {
    tls_span span[most_tls_blocks];
    int count = 0;
    std::uint64_t read_in = 0;  // the run of blocks they were read in; 0: never
};

thread_local tls_blocks blocks_of_thread;

// Whether the CPU device started this thread to run blocks (mark_block_thread).
thread_local bool block_thread = false;

int add_block(dl_phdr_info* info, std::size_t, void* out)
{
    tls_blocks& b = *static_cast<tls_blocks*>(out);
    if (info->dlpi_tls_data == nullptr || b.count == most_tls_blocks) return 0;
    for (int k = 0; k < info->dlpi_phnum; ++k) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[k];
        if (segment.p_type != PT_TLS) continue;
        const auto low = reinterpret_cast<std::uintptr_t>(info->dlpi_tls_data);
        b.span[b.count++] = tls_span{low, low + segment.p_memsz};
    }
    return 0;
}

bool in_blocks(const tls_blocks& b, std::uintptr_t a)
{
    for (int k = 0; k < b.count; ++k) {
        if (a >= b.span[k].low && a < b.span[k].high) return true;
    }
    return false;
}

}  // namespace

// How many addresses a run of blocks may look up for own_shared_memory: enough for the shared
// variables of a kernel or two, few enough that a kernel of global atomics soon stops asking.
constexpr unsigned own_shared_lookups_per_run = 8;

struct own_shared_lookup {
    static void reset(unsigned lookups) { own_shared_spans::spans_ = {0, 0, 0, 0, lookups}; }
    static bool find(const void* p)
    {
        own_shared_spans::spans& spans = own_shared_spans::spans_;
        --spans.lookups_left;
        const worker* w = kernel_worker();
        if (w == nullptr) return false;
        const auto a = reinterpret_cast<std::uintptr_t>(p);
        if (w->in_dynamic_shared(p)) {
            spans.dynamic_low = reinterpret_cast<std::uintptr_t>(w->dynamic_shared());
            spans.dynamic_size = w->dynamic_shared_capacity();
            return true;
        }
        // A launching thread's TLS blocks also hold the host program's thread-locals, which other
        // workers may update too: only the dynamic buffer is its own there.
        if (!block_thread || !in_shared_memory(p)) return false;
        const tls_blocks& b = blocks_of_thread;
        for (int k = 0; k < b.count; ++k) {
            if (a >= b.span[k].low && a < b.span[k].high) {
                spans.static_low = b.span[k].low;
                spans.static_size = b.span[k].high - b.span[k].low;
                break;
            }
        }
        return true;
    }
};

void mark_block_thread() { block_thread = true; }

void begin_own_shared_run() { own_shared_lookup::reset(own_shared_lookups_per_run); }

void end_own_shared_run() { own_shared_lookup::reset(0); }

bool look_up_own_shared(const void* p) { return own_shared_lookup::find(p); }

bool in_shared_memory(const void* p)
{
    if (in_dynamic_shared_memory(p)) return true;
    const auto a = reinterpret_cast<std::uintptr_t>(p);
    tls_blocks& b = blocks_of_thread;
    if (b.read_in != 0 && in_blocks(b, a)) return true;
    const std::uint64_t run = block_run_serial();
    if (b.read_in == run && run != 0) return false;  // read in this run already: global memory
    b.count = 0;
    dl_iterate_phdr(add_block, &b);
    b.read_in = run;
    return in_blocks(b, a);
}

}  // namespace cpudevice
}  // namespace zudediv
