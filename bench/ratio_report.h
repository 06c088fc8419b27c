// Shared by the benchmark programs: a console reporter that also keeps each benchmark's times per
// iteration, and the table of ratios each program stands for, printed after the runs.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace benchkit {

class recording_reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // Only the repetitions are shown: the ratio table stands for them, and their mean, median
        // and spread add nothing.
        std::vector<Run> shown;
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration) continue;
            shown.push_back(run);
            if (run.error_occurred) continue;
            const std::string& args = run.run_name.args;
            seconds_[run.run_name.function_name + (args.empty() ? "" : "/" + args)].push_back(
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit));
        }
        ConsoleReporter::ReportRuns(shown);
    }
    /// Median adjusted real time in seconds of a benchmark over its repetitions, or the least of the medians of
    /// several names separated by '|'; 0 if none ran. A name with arguments is written as Google
    /// Benchmark shows it ("BM_dbuff_sum/1000000").
    double time_of(const std::string& names) const
    {
        double best = 0;
        std::size_t start = 0;
        while (start <= names.size()) {
            const std::size_t end = std::min(names.find('|', start), names.size());
            const auto it = seconds_.find(names.substr(start, end - start));
            if (it != seconds_.end()) {
                std::vector<double> t = it->second;
                std::sort(t.begin(), t.end());
                const double median = t.size() % 2 == 1 ? t[t.size() / 2] : (t[t.size() / 2 - 1] + t[t.size() / 2]) / 2;
                if (best == 0 || median < best) best = median;
            }
            start = end + 1;
        }
        return best;
    }
    /// The name among alternatives separated by '|' whose median is least, as the report prints
    /// it: without "BM_" and the arguments ("tbb_minmax" for "BM_tbb_minmax/10000/real_time").
    std::string fastest_name_of(const std::string& names) const
    {
        std::string name = fastest_of(names);
        if (name.rfind("BM_", 0) == 0) name = name.substr(3);
        return name.substr(0, name.find('/'));
    }
    /// The name among alternatives separated by '|' whose median is least.
    std::string fastest_of(const std::string& names) const
    {
        std::string fastest;
        double best = 0;
        std::size_t start = 0;
        while (start <= names.size()) {
            const std::size_t end = std::min(names.find('|', start), names.size());
            const std::string name = names.substr(start, end - start);
            const double t = time_of(name);
            if (t > 0 && (best == 0 || t < best)) {
                best = t;
                fastest = name;
            }
            start = end + 1;
        }
        return fastest;
    }

private:
    std::map<std::string, std::vector<double>> seconds_;
};

/// One line of the ratio table: how many times faster `fast` runs than `slow` (time(slow) /
/// time(fast)), against a target. Either side may name alternatives separated by '|': the fastest
/// of those that ran counts (the fastest peer, say).
struct ratio {
    std::string what;
    std::string slow;
    std::string fast;
    double target;     // the ratio must reach at least this; 0 when there is no target
    std::string note;  // why a missed target cannot be met; empty where nothing explains a miss
};

/// Prints "what, the fastest of the slow side's alternatives (the winning peer), ratio, target,
/// met/missed" for each line; lines whose benchmarks did not run say so. Returns how many targets were missed.
inline int print_ratios(const recording_reporter& reporter, const std::vector<ratio>& lines)
{
    int missed = 0;
    std::printf("\n%-58s %-20s %9s %9s  %s\n", "ratio", "fastest peer", "value", "target", "verdict");
    for (const ratio& r : lines) {
        const double slow = reporter.time_of(r.slow);
        const double fast = reporter.time_of(r.fast);
        if (slow <= 0 || fast <= 0) {
            std::printf("%-58s %-20s %9s %9s  not run\n", r.what.c_str(), "-", "-", "-");
            continue;
        }
        const double value = slow / fast;
        const bool met = value >= r.target;
        if (r.target > 0 && !met) ++missed;
        std::printf("%-58s %-20s %9.3f %9.3f  %s\n", r.what.c_str(), reporter.fastest_name_of(r.slow).c_str(), value,
                    r.target, r.target > 0 ? (met ? "met" : "missed") : "(no target)");
        if (r.target > 0 && !met) {
            std::printf("    why: %s\n", r.note.empty()
                                             ? "nothing the library must keep explains it: a real miss, or noise"
                                             : r.note.c_str());
        }
    }
    return missed;
}

/// One line of a cost table: ours takes at most `limit` times the fastest of `peers` (above 1 is
/// slower), with the note that says why where that cannot hold.
struct cost_limit {
    std::string what;
    std::string ours;
    std::string peers;
    double limit;      // 0: shown without a target
    std::string note;  // why a missed limit cannot be met; empty where nothing explains a miss
};

/// Prints "what: ours, fastest peer, ours / peer, limit, verdict" for each line; returns how many
/// limits were missed.
inline int print_cost_limits(const recording_reporter& reporter, const std::vector<cost_limit>& lines)
{
    int missed = 0;
    std::printf("\n%-40s %11s %11s %-22s %7s %6s  %s\n", "ours / fastest peer (median times)", "ours", "peer",
                "fastest peer", "ratio", "limit", "verdict");
    for (const cost_limit& l : lines) {
        const double ours = reporter.time_of(l.ours);
        const double peer = reporter.time_of(l.peers);
        if (ours <= 0 || peer <= 0) {
            std::printf("%-40s %11s %11s %-22s %7s %6s  not run\n", l.what.c_str(), "-", "-", "-", "-", "-");
            continue;
        }
        const double value = ours / peer;
        const bool met = l.limit <= 0 || value <= l.limit;
        if (!met) ++missed;
        const auto show = [](double seconds) {
            char text[32];
            if (seconds < 1e-3) {
                std::snprintf(text, sizeof text, "%.2f us", seconds * 1e6);
            } else {
                std::snprintf(text, sizeof text, "%.3f ms", seconds * 1e3);
            }
            return std::string(text);
        };
        const std::string peer_name = reporter.fastest_name_of(l.peers);
        char limit_text[16] = "-";
        if (l.limit > 0) std::snprintf(limit_text, sizeof limit_text, "%.2f", l.limit);
        std::printf("%-40s %11s %11s %-22s %7.3f %6s  %s\n", l.what.c_str(), show(ours).c_str(), show(peer).c_str(),
                    peer_name.c_str(), value, limit_text, l.limit > 0 ? (met ? "met" : "MISSED") : "(no limit)");
        if (!met) {
            std::printf("    why: %s\n", l.note.empty()
                                             ? "nothing the library must keep explains it: a real miss, or noise"
                                             : l.note.c_str());
        }
    }
    return missed;
}

/// The machine's load averages over 1, 5 and 15 minutes, as /proc/loadavg gives them.
inline std::string load_average()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    if (!(in >> one >> five >> fifteen)) return "unknown";
    return one + " " + five + " " + fifteen;
}

}  // namespace benchkit
