// Crashes that name the kernel: a kernel on the CPU device that faults (a bad pointer, a stack
// overflow into a fiber's guard page, an integer division by zero, a failed assert) still ends the
// process, but first says which kernel, block and thread it was.
#pragma once

namespace zudediv {
namespace cpudevice {

/// Gets the calling thread ready to report, unless reports are off (set_fault_report, or the
/// environment): installs the reporting handler once per process for each fatal signal, in front of
/// the handler that was there, which it calls after its report; and gives the thread an alternate
/// signal stack if it has none (an overflowing fiber has no stack left to run a handler on). Under
/// the sanitizers nothing is installed: they report faults themselves.
void prepare_fault_report();

/// The kernel the calling thread runs; null when it runs none (block.cpp).
const void* running_kernel();

}  // namespace cpudevice
}  // namespace zudediv
