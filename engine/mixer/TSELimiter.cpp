/*
 * Limits a stereo pair with one gain shared by both channels. For each sample the louder peak
 * feeds a held envelope, the envelope is read as a level through the log table, and the gain
 * glides toward the value that level calls for. Until setSampleRate() or setParametre() has
 * computed the coefficients they are 0 and the gain stays at 1. The limiting flag carries the
 * state from the processing thread to idle(), which passes changes on to the listener.
 */
#include "engine/mixer/TSELimiter.h"

#include "engine/api/EngineListener.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

constexpr int kTopIndex = TSELimiter::levelTableSize - 1;
// Input peaks are kept below this so that the envelope never becomes infinite.
constexpr double kLargestPeak = 1e10;
constexpr double kDenormalGuard = 1e-20;

std::mutex& tableLock()
{
    static std::mutex lock;
    return lock;
}

std::shared_ptr<const TSELimiter::LevelTable>& sharedTable()
{
    static std::shared_ptr<const TSELimiter::LevelTable> table;
    return table;
}

// Checks and builds under the lock, so limiters built at the same time share one table. The
// caller's counted pointer keeps the table alive after freeResources().
std::shared_ptr<const TSELimiter::LevelTable> acquireTable()
{
    std::lock_guard<std::mutex> lock(tableLock());
    std::shared_ptr<const TSELimiter::LevelTable>& table = sharedTable();
    if (!table) {
        auto fresh = std::make_shared<TSELimiter::LevelTable>();
        for (int i = 0; i < TSELimiter::levelTableSize; ++i)
            (*fresh)[size_t(i)] = std::log10(i * 10.0 / 10240.0);
        table = std::move(fresh);
    }
    return table;
}

/** The table index of a level: steps of 1/1024, everything above 10 at the top. */
int levelIndex(double x)
{
    if (x > 10.0)
        return kTopIndex;
    if (!(x > 0.0))
        return 0;
    return int(x * 1024.0);
}

} // namespace

TSELimiter::TSELimiter(bool master, EngineListener* listener)
    : m_master(master)
    , m_listener(listener)
    , m_table(acquireTable())
{
}

TSELimiter::~TSELimiter() = default;

void TSELimiter::_computeCoefficients()
{
    // Share of the remaining distance covered per sample, chosen so that a tenth of it is left
    // after the given time: 1.01 ms at 48 kHz is 48.48 samples and gives about 0.046.
    m_attackCoefficient = 1.0 - std::pow(10.0, -1.0 / (m_attackTime * m_samplesPerMs));
    m_releaseCoefficient = 1.0 - std::pow(10.0, -1.0 / (m_releaseTime * m_samplesPerMs));
    m_holdLength = int(m_samplesPerMs * m_holdTime + 0.5);
}

void TSELimiter::setSampleRate(double sampleRate)
{
    m_sampleRate = sampleRate;
    m_samplesPerMs = sampleRate * 0.001;
    _computeCoefficients();
    m_envelope = 0.0;
    m_holdCounter = 0;
    m_gain = 1.0;
}

void TSELimiter::setParametre(double attack, double release, double hold, double threshold)
{
    m_attackTime = attack + 0.01;
    m_releaseTime = release + 0.01;
    m_holdTime = hold;
    m_threshold = threshold;
    _computeCoefficients();
}

void TSELimiter::TraitementStereo(const double* inL, const double* inR, double* outL, double* outR, int n)
{
    if (inL == nullptr || inR == nullptr || outL == nullptr || outR == nullptr)
        return;
    const double* levels = m_table->data();
    bool limiting = m_limiting.load(std::memory_order_relaxed);
    for (int i = 0; i < n; ++i) {
        double p = std::max(std::fabs(inL[i]) + kDenormalGuard, std::fabs(inR[i]) + kDenormalGuard);
        if (!(p < kLargestPeak))
            p = std::isnan(p) ? 0.0 : kLargestPeak;

        if (p > m_envelope) {
            m_envelope = p;
            // With a hold length of 3, the next three lower samples leave the envelope alone and
            // the fourth starts its fall.
            m_holdCounter = m_holdLength;
        } else if (--m_holdCounter < 0) {
            m_holdCounter = 0;
            m_envelope = m_envelope - (m_envelope - p) * m_releaseCoefficient + kDenormalGuard;
        }

        const double level = 20.0 * levels[levelIndex(m_envelope)];
        double target = 1.0;
        double coefficient = m_releaseCoefficient;
        limiting = level > m_threshold;
        if (limiting) {
            // A level of 0 dB over a threshold of -6 dB gives 10^(-0.3), about 0.5.
            target = std::pow(10.0, (m_threshold - level) / 20.0);
            coefficient = m_attackCoefficient;
        }
        m_gain += (target - m_gain) * coefficient;
        outL[i] = inL[i] * m_gain;
        outR[i] = inR[i] * m_gain;
    }
    // The last sample of the block decides the state idle() sees.
    m_limiting.store(limiting, std::memory_order_relaxed);
}

void TSELimiter::idle()
{
    const bool limiting = m_limiting.load(std::memory_order_relaxed);
    if (limiting == m_reportedLimiting || !m_listener)
        return;
    if (m_master)
        m_listener->setMasterLimiterActive(limiting);
    else
        m_listener->setCueLimiterActive(limiting);
    m_reportedLimiting = limiting;
}

void TSELimiter::freeResources()
{
    std::lock_guard<std::mutex> lock(tableLock());
    sharedTable().reset();
}

void createLogTable()
{
    acquireTable();
}

double getLog10(double x)
{
    const int index = levelIndex(x);
    {
        // The lock stays held during the read so that freeResources() cannot drop the table
        // meanwhile; without a table the same quantised step is computed directly.
        std::lock_guard<std::mutex> lock(tableLock());
        if (const std::shared_ptr<const TSELimiter::LevelTable>& table = sharedTable())
            return (*table)[size_t(index)];
    }
    return std::log10(index * 10.0 / 10240.0);
}
