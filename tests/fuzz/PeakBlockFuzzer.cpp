// libFuzzer harness: the deck model's part of the peak block in ".tqd" side files.
#include "tests/fuzz/FuzzHarness.h"

#include "engine/api/EngineListener.h"
#include "engine/deck/TimeStretchableAudioSource.h"
#include "foundation/base/RetireList.h"
#include "tests/engine/support/DeckTestSupport.h"
#include "tests/engine/support/MasterProperties.h"

namespace {

/** One deck model kept for the whole run, as a deck keeps its model between loads. */
struct Deck
{
    zem::refptr<StateMap> map = enginetest::makeStateMap();
    zem::refptr<EngineListener> listener;
    zem::refptr<enginetest::FakeDevice> device = new enginetest::FakeDevice(true);
    zem::refptr<TimeStretchableAudioSource> deck;

    Deck()
    {
        enginetest::registerMasterProperties(map.get());
        // Calls written down would pile up over millions of inputs.
        device->setRecording(false);
        listener = new EngineListener(map.get());
        deck = new TimeStretchableAudioSource(44100.0, Deck1, false, listener.get(), device.get());
    }
};

Deck& theDeck()
{
    static Deck deck;
    return deck;
}

void seeds(const QString& folder)
{
    juce::MemoryOutputStream out;
    theDeck().deck->savePeakData(&out);
    fuzzharness::writeSeed(folder, QStringLiteral("fresh.peaks"),
                           QByteArray(static_cast<const char*>(out.getData()), int(out.getDataSize())));
}

void run(const QByteArray& bytes)
{
    juce::MemoryInputStream in(bytes.constData(), size_t(bytes.size()), false);
    theDeck().deck->restorePeakData(&in);
    zem::RetireList::releaseRetired();
}

} // namespace

ZORVANE_FUZZ_HARNESS(seeds, run)
