#pragma once
// Google Benchmark's console table, followed by the time ratios of our runs
// against their peers measured in the same process run.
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
        for (const Run& run : runs)
            m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const Ratio& r : m_ratios) {
            const auto a = m_times.find(r.ours);
            const auto b = m_times.find(r.peer);
            if (a != m_times.end() && b != m_times.end() && b->second > 0)
                std::printf("%s: %.3f\n", r.label.c_str(), a->second / b->second);
        }
    }

private:
    std::vector<Ratio> m_ratios;
    std::map<std::string, double> m_times;
};

} // namespace benchsupport
