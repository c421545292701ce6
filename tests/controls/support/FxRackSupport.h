#pragma once
// The effect racks alone on the mixer harness (no slots), built as the engine root builds
// them: the rack "FXRack" under each deck's mixer channel and added to it, then the render
// device and the one notification round. And what the preset tests share: reading and
// writing preset files, the rack's values inside a preset, damaged copies of a preset.
#include "controls/effects/EffectConstants.h"
#include "controls/effects/FxRackControl.h"
#include "foundation/files/StateDeSerializer.h"
#include "foundation/translators/ActionTriggerTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "tests/controls/support/MixerHarness.h"

#include <QByteArray>
#include <QDomDocument>
#include <QFile>
#include <QString>

#include <array>
#include <functional>
#include <string>

namespace controlstest {

/** The locations node's effects folder, registered as its owner does (listed, unforced). */
inline void registerEffectsPath(StateMap* map, const QString& folder)
{
    map->registerProperty("/Engine/Locations/EffectsPath",
                          StringTranslator::createInitialState(folder.toStdString(), false), false);
}

/** The four mixer channels, each with its effect rack and no slots. */
class FxRackHarness
{
public:
    /** effectsFolder goes into "/Engine/Locations/EffectsPath" before the racks exist;
        beforeControls runs after that (a test attaches its saved state there). With
        completeEngine false the engine waits for complete(). */
    explicit FxRackHarness(const QString& effectsFolder, bool completeEngine = true,
                           const std::function<void(StateMap*)>& beforeControls = {})
        : mixer(false, true,
                [&](StateMap* map) {
                    registerEffectsPath(map, effectsFolder);
                    if (beforeControls)
                        beforeControls(map);
                })
        , h(mixer.h)
    {
        for (int d = 0; d < 4; ++d) {
            MixerControl* channel = mixer.mixers[size_t(d)].get();
            racks[size_t(d)] = new FxRackControl(channel, unsigned(d), h.listener.get(), h.map.get());
            channel->addChildNode(racks[size_t(d)].get());
        }
        if (completeEngine)
            complete();
    }

    ~FxRackHarness()
    {
        for (auto& rack : racks)
            rack = nullptr;
    }

    FxRackHarness(const FxRackHarness&) = delete;
    FxRackHarness& operator=(const FxRackHarness&) = delete;

    void complete() { mixer.complete(); }

    Property* rackProperty(int d, const char* name)
    {
        return h.map->getProperty(controls::fxRackPropertyPath(d, name).c_str());
    }
    QString text(int d, const char* name)
    {
        auto* t = dynamic_cast<StringTranslator*>(rackProperty(d, name)->translator());
        return t != nullptr ? t->string() : QStringLiteral("<no text>");
    }
    /** Writes a command text ("Load", "Save") as the GUI does. */
    void command(int d, const char* name, const QString& text)
    {
        dynamic_cast<StringTranslator*>(rackProperty(d, name)->translator())->setString(text);
    }
    TwoStateTranslator* bypass(int d)
    {
        return dynamic_cast<TwoStateTranslator*>(rackProperty(d, "BypassFX")->translator());
    }
    bool bypassed(int d) { return bypass(d)->state(); }
    void setBypass(int d, bool on) { bypass(d)->toggle(on); }
    /** Triggers the rack's clear action, as a button does. */
    void clear(int d)
    {
        auto* clear = dynamic_cast<TwoStateTranslator*>(rackProperty(d, controls::kClearFxRackName)->translator());
        clear->toggle(true);
        clear->toggle(false);
    }
    /** Whether the engine's rack of deck d bypasses its slots (each slot carries the flag). */
    bool engineBypassed(int d) { return mixer.channel(d).getEffectsRack().slotValues(0).bypassed; }

    MixerHarness mixer;
    DeckControlHarness& h;
    std::array<zem::refptr<FxRackControl>, 4> racks;
};

// ---------------------------------------------------------------------------------------
// Preset files

inline QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeFileBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

/** The rack "FXRack" of a preset as the rack reads it; an empty node when the bytes are
    refused (problem says why). */
inline FxRackControl::PresetNode readRackPreset(const QByteArray& bytes, QString* problem = nullptr)
{
    FxRackControl::PresetNode rack;
    FxRackControl::readPreset(bytes, QString::fromLatin1(controls::kFxRackNodeId), &rack, problem);
    return rack;
}

/** The value name of node holds in a preset; the unset State when it holds none. */
inline State presetValue(const FxRackControl::PresetNode& node, const QString& name)
{
    for (const auto& value : node.values)
        if (value.first == name)
            return value.second;
    return State();
}

/** The node id inside node; null when there is none. */
inline const FxRackControl::PresetNode* presetNode(const FxRackControl::PresetNode& node, const QString& id)
{
    for (const auto& child : node.nodes)
        if (child.id == id)
            return &child;
    return nullptr;
}

/** A "state" element as the state files hold one. */
inline QByteArray stateElement(const QByteArray& name, const State& value)
{
    return "<state name=\"" + name + "\" type=\"" + QByteArray::number(value.type()) + "\" size=\""
        + QByteArray::number(value.size()) + "\"><![CDATA[" + QByteArray(value.data(), value.size()).toBase64()
        + "]]></state>";
}

/** bytes with the value element of name (the first one after from) replaced. */
inline QByteArray withValueElement(QByteArray bytes, const QByteArray& name, const QByteArray& element, int from = 0)
{
    const int start = bytes.indexOf("<state name=\"" + name + "\"", from);
    const int end = bytes.indexOf("</state>", start);
    if (start < 0 || end < 0)
        return QByteArray("<no value ") + name + ">";
    return bytes.replace(start, end + int(sizeof("</state>")) - 1 - start, element);
}

} // namespace controlstest
