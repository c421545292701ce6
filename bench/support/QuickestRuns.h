#pragma once
// The sides of a comparison run in turn, a round at a time, until the quickest run of each side
// holds still: on a shared machine one run of a side may take half again as long as another,
// and two runs of each do not tell which of them measured the neighbours as well.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

namespace benchsupport {

/** The time of one run: wall and the whole process's processor time, in milliseconds. */
struct RunTime
{
    double wallMs = 0;
    double cpuMs = 0;
};

/** Measures what happens between its making and stop(). */
class RunClock
{
public:
    RunClock()
        : m_wall(std::chrono::steady_clock::now())
        , m_cpu(processCpuMs())
    {
    }
    RunTime stop() const
    {
        return {std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_wall).count(),
                processCpuMs() - m_cpu};
    }
    static double processCpuMs()
    {
        timespec now {};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    }

private:
    std::chrono::steady_clock::time_point m_wall;
    double m_cpu;
};

/** The runs of one side: its quickest in wall time and in processor time, each kept apart. */
class QuickestRuns
{
public:
    void add(const RunTime& run)
    {
        m_wall.push_back(std::min(run.wallMs, m_wall.empty() ? run.wallMs : m_wall.back()));
        m_cpu.push_back(std::min(run.cpuMs, m_cpu.empty() ? run.cpuMs : m_cpu.back()));
    }
    int runs() const { return int(m_wall.size()); }
    double wallMs() const { return m_wall.empty() ? 0.0 : m_wall.back(); }
    double cpuMs() const { return m_cpu.empty() ? 0.0 : m_cpu.back(); }
    /** Whether the last window runs lowered neither quickest by more than tolerance (a share of it). */
    bool settled(int window, double tolerance) const
    {
        if (runs() <= window)
            return false;
        const auto held = [&](const std::vector<double>& quickest) {
            const double before = quickest[quickest.size() - 1 - size_t(window)];
            return before - quickest.back() <= tolerance * quickest.back();
        };
        return held(m_wall) && held(m_cpu);
    }

private:
    // The quickest after each run.
    std::vector<double> m_wall;
    std::vector<double> m_cpu;
};

/**
    Runs round() (which runs every side once, in turn, and adds their times) until every side's
    quickest is settled: unchanged within tolerance over the last window rounds, after at least
    least rounds and at most most. Returns the rounds run, or -1 when a round failed.
*/
template <typename Round>
int runUntilSettled(const std::vector<const QuickestRuns*>& sides, Round round, int least = 3, int most = 12,
                    int window = 2, double tolerance = 0.02)
{
    for (int rounds = 1; rounds <= most; ++rounds) {
        if (!round())
            return -1;
        const bool settled = std::all_of(sides.begin(), sides.end(),
                                         [&](const QuickestRuns* side) { return side->settled(window, tolerance); });
        if (rounds >= least && settled)
            return rounds;
    }
    return most;
}

} // namespace benchsupport
