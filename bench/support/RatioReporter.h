#pragma once
// Google Benchmark's console table, followed by the time ratios of our runs
// against their peers measured in the same process run (of repeated runs, the quickest of each
// side, in wall and in processor time apart).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace benchsupport {

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    /** One printed line: "<label>: <ours / peer>" once both benchmarks ran. */
    struct Ratio
    {
        std::string ours;
        std::string peer;
        std::string label;
    };

    explicit RatioReporter(std::vector<Ratio> ratios)
        : m_ratios(std::move(ratios))
    {
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            // With --benchmark_repetitions each side keeps its quickest repetition: on a shared
            // machine the slower ones measure the neighbours as well.
            if (run.run_type == Run::RT_Aggregate || run.error_occurred)
                continue;
            // Also without the clocks' suffixes ("/process_time", "/manual_time"), which the
            // ratios need not spell out.
            std::string plain = run.benchmark_name();
            for (const char* suffix : {"/manual_time", "/real_time", "/process_time"}) {
                const std::string tail(suffix);
                if (plain.size() > tail.size() && plain.compare(plain.size() - tail.size(), tail.size(), tail) == 0)
                    plain.erase(plain.size() - tail.size());
            }
            for (const std::string& name : {run.benchmark_name(), plain}) {
                keepLeast(m_times, name, run.GetAdjustedRealTime());
                keepLeast(m_cpuTimes, name, run.GetAdjustedCPUTime());
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    /**
        Each ratio in wall time and in processor time: on a shared machine the wall time of
        either side waits for cores others hold, the processor time only counts the work.
        (The processor time is the whole process's where a benchmark measures it so.)
    */
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const Ratio& r : m_ratios) {
            const auto a = m_times.find(r.ours);
            const auto b = m_times.find(r.peer);
            if (a == m_times.end() || b == m_times.end() || b->second <= 0)
                continue;
            const double cpuPeer = m_cpuTimes[r.peer];
            if (cpuPeer > 0)
                std::printf("%s: %s (processor time %s)\n", r.label.c_str(), text(a->second / b->second).c_str(),
                            text(m_cpuTimes[r.ours] / cpuPeer).c_str());
            else
                std::printf("%s: %s\n", r.label.c_str(), text(a->second / b->second).c_str());
        }
    }

private:
    /** Three decimals; a ratio too small for them keeps three significant digits. */
    static std::string text(double ratio)
    {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, ratio > 0 && ratio < 0.001 ? "%.3g" : "%.3f", ratio);
        return buffer;
    }

    static void keepLeast(std::map<std::string, double>& times, const std::string& name, double time)
    {
        const auto [at, added] = times.emplace(name, time);
        if (!added && time < at->second)
            at->second = time;
    }

    std::vector<Ratio> m_ratios;
    std::map<std::string, double> m_times;
    std::map<std::string, double> m_cpuTimes;
};

} // namespace benchsupport
