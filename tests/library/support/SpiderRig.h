#pragma once
// What a library spider works with in the tests: the real "/Engine/Browser" node on a
// real property tree, a real library database, the process's side-file and decoding
// services, and small WAV files written on the spot.
#include "audiofiles/decoding/FModImp.h"
#include "audiofiles/sidefiles/PeakFileManagerImp.h"
#include "controls/app/BrowserControl.h"
#include "controls/base/PellorNode.h"
#include "foundation/base/PellorSingleton.h"
#include "foundation/state/Property.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/IntegerTranslator.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TranslatorFactory.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "library/spider/DataSpider.h"
#include "tests/library/support/LibraryDatabaseRig.h"
#include "tests/library/support/TagFixtures.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace spidertest {

/** The name filters the browser hands its spiders, as far as the tests go. */
inline QStringList audioFilters()
{
    return {QStringLiteral("*.wav"), QStringLiteral("*.aif"),  QStringLiteral("*.aiff"),
            QStringLiteral("*.mp3"), QStringLiteral("*.flac"), QStringLiteral("*.cda")};
}

/** A 16-bit PCM WAV of frames frames: a 440 Hz tone with a click every half second. */
inline bool writeWav(const QString& path, int frames, int channels = 1, int sampleRate = 44100)
{
    std::vector<qint16> samples;
    samples.reserve(size_t(frames) * size_t(channels));
    for (int i = 0; i < frames; ++i) {
        const bool click = (i % (sampleRate / 2)) < 200;
        const double level = click ? 0.9 : 0.3 * std::sin(2 * M_PI * 440.0 * i / sampleRate);
        for (int c = 0; c < channels; ++c)
            samples.push_back(qint16(level * 32000));
    }
    return tagtest::writeWav(path, samples, channels, sampleRate);
}

using tagtest::AudioServices;

/** "/Engine" with its node "Browser", as the engine root builds them. */
class BrowserNode
{
public:
    BrowserNode()
        : map(new StateMap(new TranslatorFactory, nullptr, true))
    {
        engine = new PellorNode(nullptr, "Engine", map.get(), nullptr);
        browser = new BrowserControl(engine.get(), map.get());
        engine->addChildNode(browser.get());
        map->updateObservers();
    }

    Property* property(const char* name) { return map->getProperty((std::string("/Engine/Browser/") + name).c_str()); }
    int busy() { return dynamic_cast<IntegerTranslator*>(property("Busy")->translator())->value(); }
    bool addingVisible()
    {
        return dynamic_cast<TwoStateTranslator*>(property("BrowserAddingProgressVisible")->translator())->state();
    }
    float addingProgress()
    {
        return dynamic_cast<NormalizedFloatTranslator*>(property("BrowserAddingProgress")->translator())->value();
    }

    zem::refptr<StateMap> map;
    zem::refptr<PellorNode> engine;
    zem::refptr<BrowserControl> browser;
};

/** Records every value a property takes, on whichever thread it changes. */
class PropertyRecorder : public Property::Observer
{
public:
    explicit PropertyRecorder(Property* watched)
        : m_property(watched)
    {
        watched->addObserver(this);
    }
    ~PropertyRecorder() override { m_property->removeObserver(this); }

    void stateChanged(Property* changed) override
    {
        Translator* translator = changed->translator();
        if (!translator)
            return;
        std::lock_guard<std::mutex> locker(m_lock);
        m_values.append(translator->string());
    }
    QStringList values()
    {
        std::lock_guard<std::mutex> locker(m_lock);
        return m_values;
    }

private:
    Property* m_property;
    std::mutex m_lock;
    QStringList m_values;
};

} // namespace spidertest
