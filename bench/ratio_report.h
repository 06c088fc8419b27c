// Shared by the benchmark programs: a console reporter that also keeps each benchmark's time per
// iteration, and the table of ratios each program stands for, printed after the runs.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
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
            // With --benchmark_repetitions the fastest repetition counts: other load on the
            // machine only ever adds time.
            const double t = run.GetAdjustedRealTime();
            auto [it, fresh] = seconds_.emplace(run.run_name.function_name, t);
            if (!fresh && t < it->second) it->second = t;
        }
        ConsoleReporter::ReportRuns(shown);
    }
    /// Adjusted real time of a benchmark (its fastest repetition), or the least of several separated by '|'; 0 if none
    /// ran.
    double time_of(const std::string& names) const
    {
        double best = 0;
        std::size_t start = 0;
        while (start <= names.size()) {
            const std::size_t end = std::min(names.find('|', start), names.size());
            const auto it = seconds_.find(names.substr(start, end - start));
            if (it != seconds_.end() && (best == 0 || it->second < best)) best = it->second;
            start = end + 1;
        }
        return best;
    }

private:
    std::map<std::string, double> seconds_;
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

/// Prints "what: ratio (target ...): met/missed" for each line; lines whose benchmarks did not run
/// say so. Returns how many targets were missed.
inline int print_ratios(const recording_reporter& reporter, const std::vector<ratio>& lines)
{
    int missed = 0;
    std::printf("\n%-58s %9s %9s  %s\n", "ratio", "value", "target", "verdict");
    for (const ratio& r : lines) {
        const double slow = reporter.time_of(r.slow);
        const double fast = reporter.time_of(r.fast);
        if (slow <= 0 || fast <= 0) {
            std::printf("%-58s %9s %9s  not run\n", r.what.c_str(), "-", "-");
            continue;
        }
        const double value = slow / fast;
        const bool met = value >= r.target;
        if (r.target > 0 && !met) ++missed;
        std::printf("%-58s %9.3f %9.3f  %s\n", r.what.c_str(), value, r.target,
                    r.target > 0 ? (met ? "met" : "missed") : "(no target)");
        if (r.target > 0 && !met) {
            std::printf("    why: %s\n", r.note.empty()
                                             ? "nothing the library must keep explains it: a real miss, or noise"
                                             : r.note.c_str());
        }
    }
    return missed;
}

}  // namespace benchkit
