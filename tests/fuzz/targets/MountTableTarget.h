#pragma once
// Fuzz target: the system's mount table (/proc/self/mountinfo), whose mount
// points are bytes: parsed on its own, then read by an iPod manager whose
// volume root holds an iPod, and every mount point below it resolved.
#include "audiofiles/metadata/IPodManagerImp.h"
#include "foundation/utils/PellorUtils.h"
#include "tests/fuzz/targets/FuzzInput.h"

#include <QDir>

namespace fuzztargets {

/** Stands for the volume root's path inside a seed or saved input. */
inline QByteArray mountRootMarker()
{
    return QByteArrayLiteral("@ROOT@");
}

/** Returns the mount points the table lists; every "@ROOT@" in bytes is
    replaced by the path of folder/media first. */
inline juce::StringArray runMountTable(const QByteArray& bytes, const QString& folder)
{
    const QString root = folder + QStringLiteral("/media");
    QDir().mkpath(root + QStringLiteral("/Pod/iPod_Control/iTunes"));
    writeFile(root + QStringLiteral("/Pod/iPod_Control/iTunes/iTunesDB"), QByteArray());
    QByteArray table = bytes;
    table.replace(mountRootMarker(), root.toUtf8());
    const QString tableFile = folder + QStringLiteral("/mountinfo");
    if (!writeFile(tableFile, table))
        return {};

    const juce::StringArray points = IPodManagerImp::mountPointsInBytes(table.toStdString());
    IPodManagerImp manager(juce::StringArray {Pellor::Utils::toJuceString(root)},
                           Pellor::Utils::toJuceString(tableFile));
    for (const juce::String& point : points) {
        Pellor::Utils::fromJuceString(point).size();
        if (!juce::File::isAbsolutePath(point))
            continue;
        const juce::File file(point + "/Music/track.mp3");
        manager.extractVolumeName(file).getFullPathName().length();
        manager.isIpodFile(file);
    }
    return points;
}

} // namespace fuzztargets
