// libFuzzer harness: content containers (".vfsb"), plain and hidden.
#include "tests/fuzz/FuzzHarness.h"
#include "tests/fuzz/targets/VfsContainerTarget.h"
#include "tools/vfspack/VfsContainerWriter.h"

namespace {

// Builds one small content tree, stores it as a plain and as a hidden container, and passes fuzzed
// bytes to the container target with the scratch folder.
void seeds(const QString& folder)
{
    VfsContainerWriter writer;
    writer.addFile(QStringLiteral("Devices/KnownDevices.xml"), "<Devices/>\n");
    writer.addFile(QStringLiteral("Skins/Default/main.qml"), "import QtQuick 2.15\nItem { width: 10 }\n");
    writer.addFile(QStringLiteral("Skins/Default/Images/a.png"), QByteArray(100, '\x7f'));
    writer.addFile(QStringLiteral("Skins/Default/Empty.txt"), QByteArray());
    // No file is added below this folder, so it needs an entry of its own.
    writer.addDirectory(QStringLiteral("Skins/Other"));
    // Both seeds come from the same writer and so hold the same entries.
    fuzzharness::writeSeed(folder, QStringLiteral("plain.vfsb"), writer.toBytes(VfsContainerWriter::Kind::Plain));
    fuzzharness::writeSeed(folder, QStringLiteral("hidden.vfsb"), writer.toBytes(VfsContainerWriter::Kind::Hidden));
}

void run(const QByteArray& bytes)
{
    fuzztargets::runVfsContainer(bytes, fuzzharness::scratch());
}

} // namespace

ZORVANE_FUZZ_HARNESS(seeds, run)
