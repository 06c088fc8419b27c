// How many workers the CPU device starts by itself: what the process may use, or what the
// environment says. Internal to the CPU device; its tests read the parsers directly.
#pragma once

#include <string>

namespace zudediv {
namespace cpudevice {

/// Environment variable that sets the number of workers (a positive decimal integer); a value
/// that is not one is ignored.
constexpr const char* workers_variable = "ZUDEDIV_CPU_DEVICE_WORKERS";

/// No more workers than this are started, whatever is asked.
constexpr unsigned max_workers = 4096;

/// CPUs allowed by a cgroup v2 cpu.max ("quota period", or "max period"): ceil(quota / period),
/// at least 1; 0 for no limit or text that is not such a line.
unsigned cgroup2_cpu_max_cpus(const std::string& text);

/// CPUs allowed by cgroup v1 cpu.cfs_quota_us and cpu.cfs_period_us: ceil(quota / period), at
/// least 1; 0 for no limit (quota -1) or text that is not a count.
unsigned cgroup1_quota_cpus(const std::string& quota, const std::string& period);

/// The tightest CPU quota on this process's cgroup and its ancestors, v2 and v1 alike, read from
/// prefix + /proc/self/{mountinfo,cgroup} and the mounted hierarchies below prefix; 0 for none.
unsigned cgroup_quota_cpus(const std::string& prefix);

/// CPUs in the calling thread's affinity mask; 0 if it cannot be read.
unsigned affinity_cpus();

/// The worker count a setting asks for, at most max_workers; 0 for a null, empty, zero, negative
/// or non-numeric setting.
unsigned workers_from_setting(const char* value);

/// Workers to start: the environment variable if it is set to a count, else the affinity mask's
/// CPUs capped by the cgroup quota (prefix "" for the real system), at least 1.
unsigned default_workers(const std::string& prefix = "");

}  // namespace cpudevice
}  // namespace zudediv
