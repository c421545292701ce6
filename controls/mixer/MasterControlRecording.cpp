// The master section's recording of the master output to a WAV file: the file choice,
// the numbered follow-up takes, the running time and the engine's abort.
#include "controls/base/ControlStates.h"
#include "controls/mixer/MasterControl.h"

#include "engine/api/EngineWrapper.h"
#include "engine/api/MasterSectionWrapper.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"

#include <QByteArray>
#include <QChar>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>

namespace {

using namespace controls;

// What the file choice shows while no ".wav" path is chosen.
constexpr const char* kNoRecordFile = "SAVE...";
constexpr const char* kRecordTimeZero = "00:00:00";
constexpr const char* kRecordExtension = ".wav";

bool isRecordFilePath(const QString& path)
{
    return path.endsWith(QLatin1String(kRecordExtension), Qt::CaseInsensitive);
}

/**
    Where a take chosen as path goes: the path itself while nothing is there, else the
    first free name beside it with 001, 002 and so on (more digits past 999) before the
    extension. A file already there is never written over: a name chosen in a file
    dialog, by a controller or by a skin may well be a take the user wants to keep.
*/
QString recordTakePath(const QString& path)
{
    if (!QFileInfo::exists(path))
        return path;
    const int extension = path.lastIndexOf(QLatin1String(kRecordExtension), -1, Qt::CaseInsensitive);
    const QString base = extension >= 0 ? path.left(extension) : path;
    // The number is filled into its own pattern: a "%1" in the folder's name stays as it is.
    for (int n = 1;; ++n) {
        const QString candidate = base + QString("%1.wav").arg(n, 3, 10, QChar('0'));
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

/** "hh:mm:ss" of a running time in whole seconds, wrapping after a day. */
QString recordTimeText(unsigned long long seconds)
{
    return QString("%1:%2:%3")
        .arg(int(seconds / 3600 % 24), 2, 10, QChar('0'))
        .arg(int(seconds / 60 % 60), 2, 10, QChar('0'))
        .arg(int(seconds % 60), 2, 10, QChar('0'));
}

} // namespace

void MasterControl::_registerRecordingProperties()
{
    m_record = registerProperty("Record", twoState(false, "Off", "On"), kObserved, kForced, kNotListed);
    m_recordFile = registerProperty("RecordFile", StringTranslator::createInitialState(kNoRecordFile, false), kObserved,
                                    kForced, kListed);
    m_recordName = registerProperty("RecordName", StringTranslator::createInitialState(kNoRecordFile, false),
                                    kNotObserved, kForced, kListed);
    m_recordTime = registerProperty("RecordTime", StringTranslator::createInitialState(kRecordTimeZero, false),
                                    kNotObserved, kForced, kNotListed);
}

bool MasterControl::_recordingBranch(Property* property)
{
    if (property == m_recordFile.get())
        _recordFileChosen();
    else if (property == m_record.get())
        _recordSwitched();
    else
        return false;
    return true;
}

void MasterControl::_recordFileChosen()
{
    auto* file = translatorOf<StringTranslator>(m_recordFile);
    if (file == nullptr)
        return;
    auto* record = translatorOf<TwoStateTranslator>(m_record);
    const QString chosen = file->string();
    if (isRecordFilePath(chosen)) {
        // Nothing is deleted and the engine is not told yet: the start names the take,
        // past a file that exists by then. Told now, a recorder started and not yet
        // opened (or a start racing in from a controller thread) would replace the file.
        const QByteArray utf8 = chosen.toUtf8();
        std::atomic_store(&m_recordFilePath,
                          std::shared_ptr<const std::string>(std::make_shared<std::string>(utf8.constData())));
        if (auto* name = translatorOf<StringTranslator>(m_recordName))
            name->setString(chosen);
        if (record != nullptr)
            record->setEditable(true);
    } else {
        // The refusal comes back here with the placeholder, which only locks the switch.
        if (chosen != QLatin1String(kNoRecordFile))
            file->setString(kNoRecordFile);
        if (record != nullptr)
            record->setEditable(false);
    }
    if (auto* time = translatorOf<StringTranslator>(m_recordTime))
        time->setString(kRecordTimeZero);
}

void MasterControl::_recordSwitched()
{
    const bool on = isOn(m_record);
    if (m_recordingOn.exchange(on) == on)
        return;
    MasterSectionWrapper* master = _masterSection();
    if (on) {
        // The engine's recorder replaces whatever is at its path, and its path may still
        // be the numbered name of an earlier take: every start names the file anew.
        const std::shared_ptr<const std::string> chosen = std::atomic_load(&m_recordFilePath);
        if (chosen && !chosen->empty()) {
            const QString take = recordTakePath(QString::fromStdString(*chosen));
            if (auto* name = translatorOf<StringTranslator>(m_recordName))
                name->setString(take);
            if (master != nullptr)
                master->setRecorderFileName(take.toUtf8().constData());
        }
    }
    if (master != nullptr)
        master->enableRecording(on);
}

void MasterControl::abortingRecording()
{
    // Coming back through the switch's handler clears the latch and stops the recorder.
    if (auto* record = translatorOf<TwoStateTranslator>(m_record))
        record->toggle(false);
}

void MasterControl::recordedSamples(unsigned int frames)
{
    EngineWrapper* wrapper = engineWrapper();
    if (wrapper == nullptr || !enginePresent())
        return;
    // Whole hertz, as the frames are counted in whole seconds; below 1 Hz there is no time.
    const double rate = std::min(wrapper->outputSampleRate(), 1e9);
    if (!(rate >= 1.0))
        return;
    const QString text = recordTimeText(frames / static_cast<unsigned long long>(rate));
    auto* time = translatorOf<StringTranslator>(m_recordTime);
    if (time != nullptr && time->string() != text)
        time->setString(text);
}
