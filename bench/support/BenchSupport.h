#pragma once
// What the benchmarks share: a synthetic track written as a WAV file for a peer
// program, and that program's CPU time measured from outside.
#include "tests/common/SyntheticTracks.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QtEndian>

#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace benchsupport {

/** Writes the track as 16-bit stereo PCM WAV. */
inline bool writeWav(const QString& path, const SyntheticTracks::Track& t)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const quint32 dataBytes = quint32(t.length()) * 4u;
    QByteArray header;
    auto put32 = [&](quint32 v) {
        v = qToLittleEndian(v);
        header.append(reinterpret_cast<const char*>(&v), 4);
    };
    auto put16 = [&](quint16 v) {
        v = qToLittleEndian(v);
        header.append(reinterpret_cast<const char*>(&v), 2);
    };
    header.append("RIFF");
    put32(36u + dataBytes);
    header.append("WAVEfmt ");
    put32(16u);
    put16(1u);
    put16(2u);
    put32(quint32(t.sampleRate));
    put32(quint32(t.sampleRate) * 4u);
    put16(4u);
    put16(16u);
    header.append("data");
    put32(dataBytes);
    file.write(header);
    std::vector<qint16> frames(size_t(t.length()) * 2);
    for (int i = 0; i < t.length(); ++i) {
        for (int c = 0; c < 2; ++c) {
            const float v = std::max(-1.0f, std::min(1.0f, (c == 0 ? t.left : t.right)[size_t(i)]));
            frames[size_t(2 * i + c)] = qToLittleEndian(qint16(v * 32767.0f));
        }
    }
    return file.write(reinterpret_cast<const char*>(frames.data()), qint64(frames.size() * 2))
        == qint64(frames.size() * 2);
}

/** Runs a program (arguments[0] is its path) with its output discarded; returns the
    child's user and system CPU seconds, or -1 when it could not run or failed. */
inline double childCpuSeconds(QList<QByteArray> arguments)
{
    std::vector<char*> argv;
    for (QByteArray& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child == 0) {
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDOUT_FILENO);
        dup2(quiet, STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (child < 0)
        return -1.0;
    int status = 0;
    rusage usage {};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1.0;
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

} // namespace benchsupport
