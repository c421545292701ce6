#pragma once
// A PulseAudio server of the test's own with a null sink, ALSA's "default" PCM routed to
// it, and a recorder of the sink's monitor whose recording is searched for holes: runs of
// silence of 3 ms or more in a signal that never falls silent by itself.
//
// Everything lives in a temporary folder that serves as HOME and XDG_RUNTIME_DIR of the
// process: call start() (or prepare(), which routes ALSA without starting the server)
// before the first ALSA call of the process, which reads ALSA's configuration once, or
// have ALSA read it anew. Missing packages (pulseaudio, pulseaudio-utils, ALSA's pulse
// plug-in) are reported by start() and prepare() with what to install. The server can be
// killed, stopped and continued, and started again on the same socket.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <dlfcn.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <signal.h>

#include <csignal>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace soundserver {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
/** A hole is this long at least (3 ms). */
constexpr int kHoleFrames = kRate * 3 / 1000;
/** What counts as silence in the 16-bit recording: the null sink's zeros, with a little dither room. */
constexpr int kSilence = 2;

/** The holes of one stretch of recording, in milliseconds, and how much of it sounded. */
struct Holes
{
    std::vector<double> lengthsMs;
    /** Where each hole begins, in frames from the stretch's beginning. */
    std::vector<std::size_t> startFrames;
    double seconds = 0.0;
    double soundingSeconds = 0.0;
    int atLeast(double ms) const
    {
        int n = 0;
        for (double l : lengthsMs)
            n += l >= ms ? 1 : 0;
        return n;
    }
};

/** Runs of silence of kHoleFrames or more in interleaved 16-bit stereo, after the first sound and
    before the last: a stretch cut at either end is no hole. channel 0 or 1 looks at that channel
    alone, -1 at both. */
inline Holes findHoles(const std::int16_t* samples, std::size_t frames, int channel = -1)
{
    Holes holes;
    holes.seconds = double(frames) / kRate;
    bool sounded = false;
    std::size_t run = 0;
    std::size_t sounding = 0;
    for (std::size_t f = 0; f < frames; ++f) {
        const bool leftQuiet = std::abs(samples[2 * f]) <= kSilence;
        const bool rightQuiet = std::abs(samples[2 * f + 1]) <= kSilence;
        const bool quiet = channel == 0 ? leftQuiet : channel == 1 ? rightQuiet : leftQuiet && rightQuiet;
        if (!quiet)
            ++sounding;
        if (!sounded) {
            sounded = !quiet;
            continue;
        }
        if (quiet) {
            ++run;
            continue;
        }
        if (run >= std::size_t(kHoleFrames)) {
            holes.lengthsMs.push_back(1000.0 * double(run) / kRate);
            holes.startFrames.push_back(f - run);
        }
        run = 0;
    }
    holes.soundingSeconds = double(sounding) / kRate;
    return holes;
}

/** The holes of a stretch of recording that begins before the sound was stopped and started
    again on purpose (a restart of the stream): the sound before it and the silence it made are
    left out, and what follows is searched as findHoles() does. */
inline Holes holesAfterRestart(const std::int16_t* samples, std::size_t frames, int channel)
{
    auto quiet = [samples, channel](std::size_t f) {
        return std::abs(samples[2 * f + std::size_t(channel)]) <= kSilence;
    };
    std::size_t f = 0;
    if (frames > 0 && !quiet(0)) {
        // Past the sound before the restart, up to its silence.
        std::size_t run = 0;
        for (; f < frames && run < std::size_t(kHoleFrames); ++f)
            run = quiet(f) ? run + 1 : 0;
    }
    Holes holes = findHoles(samples + 2 * f, frames - f, channel);
    holes.seconds = double(frames) / kRate;
    for (std::size_t& start : holes.startFrames)
        start += f;
    return holes;
}

/** The longest stretch of a recording without a hole, and what sounds in it. */
struct Stretch
{
    double ms = 0.0;
    /** The loudest sample of the left channel. */
    int peak = 0;
    /** The left channel's frequency, from its rising zero crossings. */
    double hz = 0.0;
};

/** The longest stretch between holes (or the recording's first sound and last) in interleaved
    16-bit stereo. */
inline Stretch longestSound(const std::int16_t* samples, std::size_t frames)
{
    auto quiet = [samples](std::size_t f) {
        return std::abs(samples[2 * f]) <= kSilence && std::abs(samples[2 * f + 1]) <= kSilence;
    };
    std::size_t bestBegin = 0;
    std::size_t bestEnd = 0;
    std::size_t f = 0;
    while (f < frames) {
        while (f < frames && quiet(f))
            ++f;
        const std::size_t begin = f;
        std::size_t end = f;
        std::size_t run = 0;
        for (; f < frames; ++f) {
            if (!quiet(f)) {
                end = f + 1;
                run = 0;
            } else if (++run >= std::size_t(kHoleFrames)) {
                break;
            }
        }
        if (end - begin > bestEnd - bestBegin) {
            bestBegin = begin;
            bestEnd = end;
        }
    }
    Stretch stretch;
    stretch.ms = 1000.0 * double(bestEnd - bestBegin) / kRate;
    std::size_t firstRise = 0;
    std::size_t lastRise = 0;
    int rises = 0;
    for (std::size_t i = bestBegin; i < bestEnd; ++i) {
        stretch.peak = std::max(stretch.peak, std::abs(int(samples[2 * i])));
        if (i > bestBegin && samples[2 * (i - 1)] < 0 && samples[2 * i] >= 0) {
            if (rises++ == 0)
                firstRise = i;
            lastRise = i;
        }
    }
    if (rises > 1)
        stretch.hz = double(rises - 1) * kRate / double(lastRise - firstRise);
    return stretch;
}

/** A child process that ends with the test process, so that a crashed test leaves no server behind. */
class ChildProcess : public QProcess
{
protected:
    void setupChildProcess() override { prctl(PR_SET_PDEATHSIG, SIGTERM); }
};

class SoundServer
{
public:
    ~SoundServer() { stop(); }

    /** Starts the server and routes ALSA to it; empty on success, else why it cannot run here. */
    QString start()
    {
        const QString why = prepare();
        return why.isEmpty() ? launch() : why;
    }

    /** Routes ALSA's "default" PCM to the server's socket without starting it; empty on success,
        else why it cannot run here. */
    QString prepare()
    {
        const QString pulseaudio = QStandardPaths::findExecutable("pulseaudio");
        const QString parec = QStandardPaths::findExecutable("parec");
        if (pulseaudio.isEmpty() || parec.isEmpty())
            return "no PulseAudio here: install the Debian packages pulseaudio and pulseaudio-utils";
        if (!alsaPulsePlugin())
            return "ALSA's pulse plug-in is missing: install the Debian package libasound2-plugins";
        if (!m_folder.isValid())
            return "no temporary folder";
        m_pulseaudio = pulseaudio;
        m_pactl = parec.left(parec.lastIndexOf('/')) + "/pactl";
        const QString root = m_folder.path();
        QDir(root).mkpath("runtime");
        QFile::setPermissions(root + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        write(root + "/server.pa",
              "load-module module-native-protocol-unix\n"
              "load-module module-null-sink sink_name=zorvane rate=44100 channels=2\n"
              "set-default-sink zorvane\n");
        write(root + "/.asoundrc", "pcm.!default { type pulse }\nctl.!default { type pulse }\n");
        // A client finds the server by its socket alone: none is spawned while it is down.
        write(root + "/client.conf", "autospawn = no\n");
        qputenv("HOME", root.toUtf8());
        qputenv("XDG_RUNTIME_DIR", (root + "/runtime").toUtf8());
        qputenv("PULSE_RUNTIME_PATH", (root + "/runtime/pulse").toUtf8());
        qputenv("PULSE_SERVER", ("unix:" + root + "/runtime/pulse/native").toUtf8());
        qputenv("PULSE_CLIENTCONFIG", (root + "/client.conf").toUtf8());
        return QString();
    }

    /** Starts the server (again, after kill()) on the prepared socket; empty once it answers. */
    QString launch()
    {
        const QString root = m_folder.path();
        m_server = std::make_unique<ChildProcess>();
        m_server->setProgram(m_pulseaudio);
        m_server->setArguments({"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--disallow-exit",
                                "--log-target=stderr", "-F", root + "/server.pa"});
        m_server->setStandardOutputFile(root + "/server.log", QIODevice::Append);
        m_server->setStandardErrorFile(root + "/server.log", QIODevice::Append);
        m_server->start();
        if (!m_server->waitForStarted(10000))
            return "pulseaudio did not start: " + m_server->errorString();
        // Up once its socket answers a client; a loaded machine may take a while.
        for (int i = 0; i < 1200; ++i) {
            if (QFileInfo::exists(root + "/runtime/pulse/native") && runs(m_pactl, {"info"}))
                return QString();
            if (m_server->state() == QProcess::NotRunning)
                break;
            QThread::msleep(50);
        }
        return "pulseaudio did not answer; its log: " + log();
    }

    /** Kills the server as kill -9 does, and waits until it is gone (its recorder goes with it). */
    void kill()
    {
        if (m_server && m_server->state() != QProcess::NotRunning) {
            m_server->kill();
            m_server->waitForFinished(30000);
        }
        if (m_recorder)
            m_recorder->waitForFinished(30000);
    }

    /** Stops the server as SIGSTOP does; resume() lets it go on. */
    void pause()
    {
        if (m_server)
            ::kill(pid_t(m_server->processId()), SIGSTOP);
    }
    void resume()
    {
        if (m_server)
            ::kill(pid_t(m_server->processId()), SIGCONT);
    }

    /** The playback streams the server has from its clients (the sink's inputs); -1 when it does not
        answer within the patience. A loaded machine makes pactl itself slow: the patience is the
        caller's, not a time-out of the command's own that a caller's wait would spend many times. */
    int clients(int patienceMs = 120000) const
    {
        QProcess p;
        p.start(m_pactl, {"list", "short", "sink-inputs"});
        if (!p.waitForFinished(patienceMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return -1;
        return QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts).size();
    }

    /** Records the null sink's monitor (16-bit stereo at 44.1 kHz) into a file of its own until
        the server stops; marks and holes refer to the last recording started. */
    bool startRecording()
    {
        if (m_recorder && m_recorder->state() != QProcess::NotRunning) {
            m_recorder->terminate();
            m_recorder->waitForFinished(5000);
        }
        m_recordingPath = m_folder.path() + QString("/monitor-%1.raw").arg(++m_recordings);
        m_recorder = std::make_unique<ChildProcess>();
        m_recorder->setProgram(QStandardPaths::findExecutable("parec"));
        m_recorder->setArguments({"--device=zorvane.monitor", "--format=s16le", "--rate=44100", "--channels=2", "--raw",
                                  "--latency-msec=20"});
        m_recorder->setStandardOutputFile(m_recordingPath);
        m_recorder->setStandardErrorFile(m_folder.path() + "/parec.log");
        m_recorder->start();
        return m_recorder->waitForStarted(10000);
    }

    /** The recording started last, counted from 1: a mark belongs to one recording. */
    int recording() const { return m_recordings; }

    /** Bytes recorded so far: a mark for holesBetween(). */
    qint64 recordedBytes(int recordingNumber = 0) const
    {
        return QFileInfo(recordingNumber > 0 ? m_folder.path() + QString("/monitor-%1.raw").arg(recordingNumber)
                                             : m_recordingPath)
            .size();
    }

    /** The holes recorded between two marks, in both channels or one (0 left, 1 right); of an
        earlier recording by its number. */
    Holes holesBetween(qint64 from, qint64 to, int channel = -1, int recordingNumber = 0) const
    {
        const QByteArray bytes = recorded(from, to, recordingNumber);
        return findHoles(reinterpret_cast<const std::int16_t*>(bytes.constData()),
                         std::size_t(bytes.size() / (kChannels * 2)), channel);
    }

    /** The holes recorded between two marks, the first before a restart of the stream (one channel). */
    Holes holesAfterRestartBetween(qint64 from, qint64 to, int channel, int recordingNumber = 0) const
    {
        const QByteArray bytes = recorded(from, to, recordingNumber);
        return holesAfterRestart(reinterpret_cast<const std::int16_t*>(bytes.constData()),
                                 std::size_t(bytes.size() / (kChannels * 2)), channel);
    }

    /** The longest stretch without a hole recorded between two marks. */
    Stretch longestSoundBetween(qint64 from, qint64 to) const
    {
        const QByteArray bytes = recorded(from, to);
        return longestSound(reinterpret_cast<const std::int16_t*>(bytes.constData()),
                            std::size_t(bytes.size() / (kChannels * 2)));
    }

    void stop()
    {
        resume();
        for (std::unique_ptr<QProcess>* p : {&m_recorder, &m_server}) {
            if (*p && (*p)->state() != QProcess::NotRunning) {
                (*p)->terminate();
                if (!(*p)->waitForFinished(5000)) {
                    (*p)->kill();
                    (*p)->waitForFinished(5000);
                }
            }
            p->reset();
        }
    }

    QString log() const
    {
        QFile file(m_folder.path() + "/server.log");
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll().right(2000)) : QString();
    }

private:
    /** Whole frames of a recording (the last one, or one by its number) between two marks. */
    QByteArray recorded(qint64 from, qint64 to, int recordingNumber = 0) const
    {
        const qint64 frameBytes = kChannels * 2;
        from -= from % frameBytes;
        to -= to % frameBytes;
        QFile file(recordingNumber > 0 ? m_folder.path() + QString("/monitor-%1.raw").arg(recordingNumber)
                                       : m_recordingPath);
        if (to <= from || !file.open(QIODevice::ReadOnly) || !file.seek(from))
            return QByteArray();
        QByteArray bytes = file.read(to - from);
        bytes.truncate(bytes.size() - bytes.size() % int(frameBytes));
        return bytes;
    }

    static bool alsaPulsePlugin()
    {
        for (const char* dir : {"/usr/lib/x86_64-linux-gnu/alsa-lib", "/usr/lib/aarch64-linux-gnu/alsa-lib",
                                "/usr/lib64/alsa-lib", "/usr/lib/alsa-lib"}) {
            const QString plugin = QString(dir) + "/libasound_module_pcm_pulse.so";
            if (QFileInfo::exists(plugin)) {
                // Kept loaded for the process's life: ALSA unloads it whenever its configuration is read
                // anew with no stream open, and ThreadSanitizer, whose suppressions name it, stops the
                // program when a library they name goes.
                dlopen(plugin.toLocal8Bit().constData(), RTLD_NOW | RTLD_NODELETE);
                return true;
            }
        }
        return false;
    }
    static void write(const QString& path, const QByteArray& text)
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(text);
    }
    static bool runs(const QString& program, const QStringList& arguments)
    {
        QProcess p;
        p.start(program, arguments);
        return p.waitForFinished(5000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    QTemporaryDir m_folder {QDir::tempPath() + "/zorvane-soundserver-XXXXXX"};
    QString m_pulseaudio;
    QString m_pactl;
    int m_recordings = 0;
    std::unique_ptr<QProcess> m_server;
    std::unique_ptr<QProcess> m_recorder;
    QString m_recordingPath;
};

} // namespace soundserver
