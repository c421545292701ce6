#pragma once
// For the regression tests: the inputs the fuzz harnesses found faults with,
// kept in tests/fuzz/regressions/<harness>/, and a scratch folder to run them in.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QPair>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace fuzztargets {

/** Every saved input of a harness, by file name, in name order. */
inline QList<QPair<QString, QByteArray>> savedInputs(const char* harness)
{
    QList<QPair<QString, QByteArray>> inputs;
    const QDir folder(QString::fromLocal8Bit(qgetenv("ZORVANE_SOURCE_DIR")) + QStringLiteral("/tests/fuzz/regressions/")
                      + QLatin1String(harness));
    for (const QString& name : folder.entryList(QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            inputs.append({name, file.readAll()});
    }
    return inputs;
}

/** The saved inputs of a harness; the calling test is skipped when there are none. */
#define ZORVANE_SAVED_INPUTS(inputs, harness)                                                                          \
    const auto inputs = fuzztargets::savedInputs(harness);                                                             \
    if (inputs.isEmpty())                                                                                              \
        GTEST_SKIP() << "no saved inputs for " << harness;

/** A fresh folder below the tests' scratch folder, removed with the result. */
inline std::unique_ptr<QTemporaryDir> regressionScratch(const char* harness)
{
    QString base = QString::fromLocal8Bit(qgetenv("ZORVANE_TEST_TMP"));
    if (base.isEmpty())
        base = QDir::tempPath();
    QDir().mkpath(base);
    return std::make_unique<QTemporaryDir>(base + QLatin1Char('/') + QLatin1String(harness) + QStringLiteral("XXXXXX"));
}

} // namespace fuzztargets
