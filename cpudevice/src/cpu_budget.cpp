// How many CPUs this process may use: the CPUs of its affinity mask (taskset, a container's
// cpuset), capped by a cgroup CPU quota (a container's --cpus), which the kernel enforces by
// throttling, so running more workers than the quota allows only makes them wait for each other.
#include "cpu_budget.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace zudediv {
namespace cpudevice {

namespace {

std::string read_file(const std::string& path)
{
    std::ifstream in(path);
    if (!in) return std::string();
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A decimal integer in [0, 2^63) with nothing but white space around it; false otherwise.
bool parse_count(const std::string& text, unsigned long long& value)
{
    std::size_t k = text.find_first_not_of(" \t\n");
    if (k == std::string::npos || text[k] < '0' || text[k] > '9') return false;
    unsigned long long v = 0;
    for (; k < text.size() && text[k] >= '0' && text[k] <= '9'; ++k) {
        const unsigned long long digit = static_cast<unsigned long long>(text[k] - '0');
        if (v > (std::numeric_limits<unsigned long long>::max() / 2 - digit) / 10) return false;
        v = v * 10 + digit;
    }
    if (text.find_first_not_of(" \t\n", k) != std::string::npos) return false;
    value = v;
    return true;
}

// ceil(quota / period) CPUs, within [1, UINT_MAX]; 0 for no limit.
unsigned cpus_for(unsigned long long quota, unsigned long long period)
{
    if (period == 0) return 0;
    const unsigned long long cpus = quota / period + (quota % period != 0 ? 1 : 0);
    return unsigned(std::min<unsigned long long>(std::max<unsigned long long>(cpus, 1), ~0u));
}

// Undoes the octal escapes (\040 for a space, ...) of a path in /proc/self/mountinfo.
std::string unescape_mount_path(const std::string& field)
{
    std::string out;
    for (std::size_t k = 0; k < field.size(); ++k) {
        if (field[k] == '\\' && k + 3 < field.size()) {
            const std::string digits = field.substr(k + 1, 3);
            if (digits.find_first_not_of("01234567") == std::string::npos) {
                out += char(std::strtol(digits.c_str(), nullptr, 8));
                k += 3;
                continue;
            }
        }
        out += field[k];
    }
    return out;
}

struct mount {
    std::string root;   // the part of the hierarchy mounted there
    std::string point;  // where it is mounted
};

// The mount of a cgroup hierarchy: version 2 (controller empty), or the version 1 hierarchy that
// carries the cpu controller. False if there is none.
bool find_cgroup_mount(const std::string& mountinfo, bool v2, mount& found)
{
    std::istringstream lines(mountinfo);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t dash = line.find(" - ");
        if (dash == std::string::npos) continue;
        std::istringstream before(line.substr(0, dash));
        std::istringstream after(line.substr(dash + 3));
        std::string id, parent, device, root, point, fstype, source, options;
        if (!(before >> id >> parent >> device >> root >> point) || !(after >> fstype >> source >> options)) continue;
        bool wanted = false;
        if (v2) {
            wanted = fstype == "cgroup2";
        } else if (fstype == "cgroup") {
            std::istringstream opts(options);
            std::string opt;
            while (std::getline(opts, opt, ',')) wanted = wanted || opt == "cpu";
        }
        if (wanted) {
            found = mount{unescape_mount_path(root), unescape_mount_path(point)};
            return true;
        }
    }
    return false;
}

// This process's path in the hierarchy from /proc/self/cgroup: the "0::" line for version 2, the
// line whose controllers include cpu for version 1. False if there is none.
bool find_cgroup_path(const std::string& cgroup, bool v2, std::string& path)
{
    std::istringstream lines(cgroup);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        bool wanted = false;
        if (v2) {
            wanted = line.compare(0, first, "0") == 0 && controllers.empty();
        } else {
            std::istringstream names(controllers);
            std::string name;
            while (std::getline(names, name, ',')) wanted = wanted || name == "cpu";
        }
        if (wanted) {
            path = line.substr(second + 1);
            return true;
        }
    }
    return false;
}

// The directories from this process's cgroup up to the mount point, innermost first; a limit set
// on any of them applies. Empty where the path lies outside the mounted part.
std::vector<std::string> cgroup_directories(const std::string& prefix, const mount& m, const std::string& path)
{
    std::string relative;
    if (m.root == "/") {
        relative = path;
    } else if (path.compare(0, m.root.size(), m.root) == 0 &&
               (path.size() == m.root.size() || path[m.root.size()] == '/')) {
        relative = path.substr(m.root.size());
    } else {
        return {};
    }
    std::vector<std::string> dirs;
    while (!relative.empty() && relative != "/") {
        if (relative.find("/..") == std::string::npos) {
            std::string dir = prefix;
            dir += m.point;
            dir += relative;
            dirs.push_back(std::move(dir));
        }
        relative.erase(relative.rfind('/'));
    }
    dirs.push_back(prefix + m.point);
    return dirs;
}

}  // namespace

unsigned cgroup2_cpu_max_cpus(const std::string& text)
{
    std::istringstream in(text);
    std::string quota, period, rest;
    if (!(in >> quota >> period) || (in >> rest) || quota == "max") return 0;
    unsigned long long q = 0, p = 0;
    if (!parse_count(quota, q) || !parse_count(period, p)) return 0;
    return cpus_for(q, p);
}

unsigned cgroup1_quota_cpus(const std::string& quota, const std::string& period)
{
    unsigned long long q = 0, p = 0;
    // -1 means no limit; it, and anything unreadable, fails the parse.
    if (!parse_count(quota, q) || !parse_count(period, p)) return 0;
    return cpus_for(q, p);
}

unsigned cgroup_quota_cpus(const std::string& prefix)
{
    const std::string mountinfo = read_file(prefix + "/proc/self/mountinfo");
    const std::string cgroup = read_file(prefix + "/proc/self/cgroup");
    unsigned limit = 0;
    const auto tighten = [&limit](unsigned cpus) {
        if (cpus != 0 && (limit == 0 || cpus < limit)) limit = cpus;
    };
    for (const bool v2 : {true, false}) {
        mount m;
        std::string path;
        if (!find_cgroup_mount(mountinfo, v2, m) || !find_cgroup_path(cgroup, v2, path)) continue;
        for (const std::string& dir : cgroup_directories(prefix, m, path)) {
            if (v2) {
                tighten(cgroup2_cpu_max_cpus(read_file(dir + "/cpu.max")));
            } else {
                tighten(
                    cgroup1_quota_cpus(read_file(dir + "/cpu.cfs_quota_us"), read_file(dir + "/cpu.cfs_period_us")));
            }
        }
    }
    return limit;
}

unsigned affinity_cpus()
{
    for (int cpus = 1024; cpus <= (1 << 20); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (set == nullptr) return 0;
        const std::size_t bytes = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(bytes, set);
        if (sched_getaffinity(0, bytes, set) == 0) {
            const int count = CPU_COUNT_S(bytes, set);
            CPU_FREE(set);
            return count > 0 ? unsigned(count) : 0;
        }
        CPU_FREE(set);
        if (errno != EINVAL) return 0;  // EINVAL: the kernel's mask is larger than this one
    }
    return 0;
}

unsigned workers_from_setting(const char* value)
{
    if (value == nullptr) return 0;
    unsigned long long count = 0;
    if (!parse_count(value, count) || count == 0) return 0;
    return unsigned(std::min<unsigned long long>(count, max_workers));
}

unsigned default_workers(const std::string& prefix)
{
    const unsigned set = workers_from_setting(std::getenv(workers_variable));
    if (set != 0) return set;
    unsigned cpus = affinity_cpus();
    const unsigned quota = cgroup_quota_cpus(prefix);
    if (cpus == 0) cpus = 1;
    if (quota != 0 && quota < cpus) cpus = quota;
    return std::min(cpus, max_workers);
}

}  // namespace cpudevice
}  // namespace zudediv
