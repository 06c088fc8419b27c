// What the CPU device's own suites share: whether the process runs under a sanitizer (which needs
// address space and larger stacks), and a worker count set for one scope.
#pragma once

#include "zudediv/cpudevice/controls.h"

extern "C" {
// Defined by the sanitizers' runtimes only.
[[gnu::weak]] void __asan_init();
[[gnu::weak]] void __tsan_init();
}

inline bool under_sanitizer() { return __asan_init != nullptr || __tsan_init != nullptr; }

// Sets the worker count, and restores the default at scope end.
struct worker_count_scope {
    explicit worker_count_scope(unsigned count) { zudediv::cpudevice::set_worker_count(count); }
    ~worker_count_scope() { zudediv::cpudevice::set_worker_count(0); }
    worker_count_scope(const worker_count_scope&) = delete;
    worker_count_scope& operator=(const worker_count_scope&) = delete;
};
