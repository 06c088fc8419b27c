// Test and tuning controls of the CPU device. They sit outside the CUDA names so that library code
// never depends on them; tests use them to count allocations, inject failures and shape the device.
// A CUDA program (zudediv::cuda) links them too, as no-ops: a GPU has no worker pool, capacity or
// failure injection to set, so there every control does nothing, every query answers 0 (-1 for
// allocation_device) and active() says so. A test that shapes the device thus builds on both
// backends and can skip what needs the controls.
#pragma once

#include <cstddef>

namespace zudediv {
namespace cpudevice {

/// Default device memory capacity: 2 GiB, far below the machine's memory, so that absurd requests
/// fail with an out-of-memory error instead of exhausting the host.
constexpr std::size_t default_capacity = std::size_t(2) << 30;

/// True on the CPU device; false in a CUDA program, where the controls below do nothing.
bool active();

/// Number of live device allocations, over all host threads.
std::size_t live_allocations();

/// Bytes held by live device allocations, over all host threads.
std::size_t live_bytes();

/// Sets the device memory capacity in bytes (default_capacity at start).
void set_capacity(std::size_t bytes);

/// The current device memory capacity in bytes.
std::size_t capacity();

/// Sets the number of devices reported by cudaGetDeviceCount (1 at start; at least 1).
void set_device_count(int count);

/// Makes the k-th next cudaMalloc or cudaMemcpy call of the calling host thread fail (k = 1 is the
/// very next call); k <= 0 cancels a pending failure. Allocations fail with
/// cudaErrorMemoryAllocation, copies with cudaErrorInvalidValue.
void fail_nth_call(int k);

/// Number of cudaMalloc and cudaMemcpy calls the calling host thread has made so far.
long long calls_made();

/// Device that was current when the live allocation holding p was made, or -1 if p is in none.
int allocation_device(const void* p);

/// Sets the number of worker threads that run kernel grids, at most 4096. 0 restores the default,
/// read afresh at the next launch: ZUDEDIV_CPU_DEVICE_WORKERS if the environment sets it to a
/// positive count, else the CPUs of the calling thread's affinity mask, capped by the cgroup CPU
/// quota of the process (rounded up), at least 1.
void set_worker_count(unsigned count);

/// Number of worker threads kernel grids are spread over.
unsigned worker_count();

/// The environment variable that turns off the fault report when it is "0".
constexpr const char* fault_report_variable = "ZUDEDIV_CPU_DEVICE_FAULT_REPORT";

/// Turns the fault report on or off. While on, a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
/// SIGABRT) in a kernel first prints a line naming the kernel, its block and thread; then the
/// handler that was installed before the CPU device's is called, or the signal's default action
/// ends the process. It is on from the first launch unless fault_report_variable is "0"; set it
/// before the first launch to keep the CPU device's handler out of the process altogether.
/// Turning it off puts the previous handlers back (where no later handler replaced the CPU
/// device's). Under the sanitizers it stays off: they report faults themselves.
void set_fault_report(bool on);

/// Whether the fault report is on (false until the first launch or set_fault_report decides it).
bool fault_report_installed();

/// Turns the strict barrier check on or off from the next launch. Off (the default, as on a GPU),
/// a thread that finishes counts as arrived at every later barrier of its block, so a kernel may
/// return early (`if (i >= n) return;`) before a barrier the rest of its block reaches. On, that
/// breaks the rule: the launch fails with cudaErrorLaunchFailure and names the thread, as a GPU's
/// synchronisation checker would. Until set, ZUDEDIV_CPU_DEVICE_STRICT_BARRIERS turns it on when
/// the environment sets it to anything but empty or "0".
void set_strict_barriers(bool strict);

/// Whether the strict barrier check is on.
bool strict_barriers();

}  // namespace cpudevice
}  // namespace zudediv
