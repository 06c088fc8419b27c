// The CPU device's controls in a CUDA program: no-ops, so that a test which shapes the device links
// on both backends. A GPU has no worker pool, capacity or failure injection of ours to set.
#include "zudediv/cpudevice/controls.h"

namespace zudediv {
namespace cpudevice {

bool active() { return false; }
std::size_t live_allocations() { return 0; }
std::size_t live_bytes() { return 0; }
void set_capacity(std::size_t) {}
std::size_t capacity() { return 0; }
void set_device_count(int) {}
void fail_nth_call(int) {}
long long calls_made() { return 0; }
int allocation_device(const void*) { return -1; }
void set_worker_count(unsigned) {}
unsigned worker_count() { return 0; }

}  // namespace cpudevice
}  // namespace zudediv
