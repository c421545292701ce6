// libFuzzer harness: the beat-grid records a deck's waveform store reads.
#include "tests/fuzz/FuzzHarness.h"

#include "tests/fuzz/targets/WaveformGridTarget.h"

#include <QtEndian>

#include <cstdint>

namespace {

/** A track length and grid records, as an input of the harness. */
QByteArray input(std::uint32_t trackLength, std::initializer_list<std::int32_t> words)
{
    QByteArray bytes(int(4 + 4 * words.size()), Qt::Uninitialized);
    qToLittleEndian<std::uint32_t>(trackLength, bytes.data());
    char* out = bytes.data() + 4;
    for (const std::int32_t word : words) {
        qToLittleEndian<std::int32_t>(word, out);
        out += 4;
    }
    return bytes;
}

void seeds(const QString& folder)
{
    fuzzharness::writeSeed(folder, QStringLiteral("three-beats.grid"), input(900, {100, 0, 0, 350, 1, 1, 600, 2, 0}));
    fuzzharness::writeSeed(folder, QStringLiteral("bar.grid"),
                           input(88200, {0, 0, 1, 22050, 1, 0, 44100, 2, 0, 66150, 3, 1, 88200, 4, 0}));
    fuzzharness::writeSeed(folder, QStringLiteral("partial.grid"), input(44100, {100, 0}));
}

void run(const QByteArray& bytes)
{
    fuzztargets::runWaveformGrid(bytes);
}

} // namespace

ZORVANE_FUZZ_HARNESS(seeds, run)
