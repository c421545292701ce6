// libFuzzer harness: mixer snapshot files, as the snapshot list reads the built-in and the
// user's files.
#include "tests/fuzz/FuzzHarness.h"

#include "tests/fuzz/targets/SnapshotFileTarget.h"

#include <QDir>

#include <cstdlib>

namespace {

void seeds(const QString& folder)
{
    // The built-in snapshots, as the program carries them.
    const QDir builtIn(QStringLiteral(":/BuildInSnapShots"));
    for (const QString& name : builtIn.entryList(QDir::Files)) {
        QFile file(builtIn.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            fuzzharness::writeSeed(folder, QStringLiteral("builtin-") + name, file.readAll());
    }
    // The reading rules in small: a nested and a repeated value, odd numbers, enables at
    // any depth (two of them for switches a file may not touch), another root.
    fuzzharness::writeSeed(folder, QStringLiteral("rules.xml"),
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Snapshot rev=\"1.0.0\">\n"
                           "    <snap name=\"/Engine/Deck1/Mixer/EqHigh\" value=\"0.25\"/>\n"
                           "    <snap name=\"/Engine/Deck1/Mixer/EqHigh\" value=\"0.75\"/>\n"
                           "    <x name=\"/Engine/Deck2/Mixer/FXRack/FX5/Effect\" value=\"1e-05\"/>\n"
                           "    <snap name=\"/Engine/Master/CrossfaderStyleSelect\" value=\"inf\"/>\n"
                           "    <snap name=\"/Engine/Deck3/Deck/Key\" value=\"-3.5e38\"/>\n"
                           "    <group><snap name=\"/Engine/Deck4/Mixer/Volume\" value=\"0\"/>"
                           "<enable name=\"EqKnobs\"/></group>\n"
                           "    <enable name=\"DeckD\"/>\n    <enable name=\"ActiveState\"/>\n"
                           "    <enable name=\"Learn\"/>\n</Snapshot>\n");
    fuzzharness::writeSeed(folder, QStringLiteral("other-root.xml"),
                           "<?xml version=\"1.0\"?><StateXML rev=\"1.0.0\"><enable name=\"FX\"/></StateXML>");
}

void run(const QByteArray& bytes)
{
    if (!fuzztargets::runSnapshotFile(bytes, fuzzharness::scratch()).consistent)
        std::abort(); // see SnapshotFileOutcome::consistent
}

} // namespace

ZORVANE_FUZZ_HARNESS(seeds, run)
