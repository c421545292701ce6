#pragma once
// Files and paths the metadata tests share: the committed audio fixtures, a
// scratch folder per test and the conversions between Qt and JUCE paths.
#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <juce_core/juce_core.h>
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

inline juce::File toJuce(const QString& path)
{
    return juce::File(juce::String(path.toUtf8().constData()));
}

inline QString toQt(const juce::String& s)
{
    return QString::fromUtf8(s.toRawUTF8());
}

} // namespace metadata_test
