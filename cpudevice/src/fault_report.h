// Crashes that name the kernel: a kernel on the CPU device that faults (a bad pointer, a stack
// overflow into a fiber's guard page, an integer division by zero, a failed assert) still ends the
// process, but first says which kernel, block and thread it was.
#pragma once

namespace zudediv {
namespace cpudevice {

/// Gets the calling thread ready to report: installs the reporting handler once per process for
/// each fatal signal that has its default action (a program's or a sanitizer's own handler is left
/// alone), and gives the thread an alternate signal stack if it has none (an overflowing fiber has
/// no stack left to run a handler on).
void prepare_fault_report();

/// The kernel the calling thread runs; null when it runs none (block.cpp).
const void* running_kernel();

}  // namespace cpudevice
}  // namespace zudediv
