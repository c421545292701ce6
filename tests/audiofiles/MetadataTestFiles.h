#pragma once
// Files and paths the metadata tests share: the committed audio fixtures, a
// scratch folder per test and the conversions between Qt and JUCE paths.
#include "foundation/utils/PellorUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <memory>

namespace metadata_test {

/** The committed audio fixture of that name. */
inline QString fixturePath(const char* name)
{
    return QString::fromLocal8Bit(qgetenv("ZORVANE_SOURCE_DIR")) + "/tests/fixtures/audio/" + name;
}

/** A new empty folder under ZORVANE_TEST_TMP (the system's temporary folder when unset), removed with the object. */
inline std::unique_ptr<QTemporaryDir> makeScratchFolder(const char* prefix)
{
    QString base = QString::fromLocal8Bit(qgetenv("ZORVANE_TEST_TMP"));
    if (base.isEmpty())
        base = QDir::tempPath();
    QDir().mkpath(base);
    return std::make_unique<QTemporaryDir>(base + "/" + prefix + "XXXXXX");
}

/** Copies the fixture to name below folder (making the folders on the way), writable by the owner. */
inline QString copyFixture(const char* fixture, const QTemporaryDir& folder, const QString& name)
{
    const QString path = folder.path() + "/" + name;
    QDir().mkpath(QFileInfo(path).path());
    EXPECT_TRUE(QFile::copy(fixturePath(fixture), path)) << fixture;
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

inline juce::File toJuce(const QString& path)
{
    return juce::File(Pellor::Utils::toJuceString(path));
}

inline QString toQt(const juce::String& s)
{
    return Pellor::Utils::fromJuceString(s);
}

} // namespace metadata_test
