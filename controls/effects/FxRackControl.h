#pragma once
// The control object of one deck's effect rack: bypass, clear, and ".efx" presets.
#include "controls/base/PellorNode.h"
#include "engine/api/EngineObserver.h"
#include "foundation/base/refptr.h"
#include "foundation/state/State.h"

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

class MixerChannelWrapper;

/**
    The effect rack of one deck, at "/Engine/Deck<n>/Mixer/FXRack" (n = deck index + 1),
    below the deck's mixer channel; the rack's slots ("FX1", "FX2", ...) are its children.

    BypassFX bypasses every slot of the rack. ClearFxRack ends the bypass; every slot
    hears the same trigger and empties itself.

    Save and Load are commands written as text: the full path of an ".efx" preset file.
    A preset is a state file holding the rack's subtree; it loads into any deck's rack.
    Loading reads and checks the whole file before anything changes, then writes its
    values through the properties' translators, so the slots (and through them the
    engine) and the GUI hear every loaded value. Each slot's effect is written before its
    other values, whose loaded values then replace the effect's presets; the bypass comes
    last. Meanwhile the engine's racks hold their slots' changes
    ("/Engine/BlockEffectUpdates"), so the engine takes the loaded rack in one step. A
    preset's own Load and Save texts are not loaded: they would act again. A file that is
    not a whole, well-formed preset is refused with one warning and changes nothing.
    Saving writes a temporary file and renames it over the old one.

    The rack also makes sure that the effects folder of "/Engine/Locations/EffectsPath"
    exists.

    Threads: stateChanged() runs on the thread that changed the property, and so does a
    Save. A Load runs on the main thread, where the slots take effect choices; written
    elsewhere, it is posted there. The control takes no lock of its own: the map keeps
    announcing other threads' changes while a preset loads (a slot change from another
    thread waits until the engine's racks have taken the preset).
*/
class FxRackControl : public PellorNode, public EngineObserver
{
public:
    /** Builds the rack of deck deckIndex (0 to 3) under mixerChannel (not added to it),
        joins listener and registers its properties in map. */
    FxRackControl(PellorNode* mixerChannel, unsigned int deckIndex, EngineListener* listener, StateMap* map);
    /** Leaves the listener, so that no report reaches a rack on its way out. */
    ~FxRackControl() override;

    void stateChanged(Property* property) override;

    /** The deck index given at construction. */
    unsigned int deckIndex() const { return m_deckIndex; }

    /** Writes the rack and its slots to file, whole or not at all; false on failure. */
    bool savePreset(const QString& file);
    /** Reads file and, when it is a whole preset, applies it to the rack and its slots;
        false (and one warning) when the file is refused, in which case nothing changed. */
    bool loadPreset(const QString& file);

    /** A node of a preset as read from its file: the values in file order, then the
        nodes nested in it. */
    struct PresetNode
    {
        QString id;
        std::vector<std::pair<QString, State>> values;
        std::vector<PresetNode> nodes;
    };
    /** Finds the element of the rack rackId in the bytes of a preset file and decodes
        every value below it, without logging and without touching a map. False, with
        the reason in problem, when the bytes are no whole preset: not XML, another root
        than "StateXML", no such rack, or a value that does not decode. */
    static bool readPreset(const QByteArray& bytes, const QString& rackId, PresetNode* rack, QString* problem);

private:
    void _registerProperties();
    void _fetchForeignProperties();

    /** The channel's command object for this call, or null without engine. */
    MixerChannelWrapper* _channel() const;
    void _loadChanged();
    /** Loads a preset named by a Load command that passed its checks. */
    void _loadFromCommand(const QString& file);
    void _saveChanged();
    void _clearChanged();
    /** Creates the effects folder when it is missing. */
    void _ensureEffectsFolder();

    const unsigned int m_deckIndex;

    // Own properties.
    zem::refptr<Property> m_save;
    zem::refptr<Property> m_load;
    zem::refptr<Property> m_bypassFx;
    // Foreign property, fetched by path.
    zem::refptr<Property> m_effectsPath;
    zem::refptr<Property> m_clearFxRack;
};
