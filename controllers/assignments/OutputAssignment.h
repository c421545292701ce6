#pragma once
#include "controllers/assignments/Assignment.h"
#include "controllers/assignments/OutputAssignmentTranslatorInterface.h"
#include "engine/core/PellorTimer.h"
#include "foundation/base/refptr.h"

#include <QObject>
#include <QString>

#include <atomic>

class ExternalControllerTranslator;
class ExternalTimeControllerTranslator;
class Property;
class StringTranslator;
class Translator;

/**
    The base of the feedback assignments: the side that watches one source
    property and lets a concrete kind show its value on a controller.

    The record's path is the source. A source under "/Engine/Deck<n>/..." also
    binds the same property of decks 1 to 4, and with the deck switch on Left
    or Right the assignment watches the deck the controller's left or right
    switch selects instead, moving along when the switch moves. The base
    sends nothing: the kind overrides the three value operations, which
    synchronizeState() and the kind's own source handling call.

    Every source translator is held counted with its three views (value, time,
    text) beside it and refreshed when its property gets another translator,
    so a view never outlives its translator.

    Notifications arrive on the thread that changed the watched property; the
    deck indices are atomic because they are read where the source changes.
*/
class OutputAssignment : public Assignment
{
    Q_OBJECT

public:
    /** Binds the record property (not observed here: the kind gives it its
        record) and observes both deck switches. map, device and timer may be null. */
    OutputAssignment(int deviceIndex, int assignmentIndex, QString name, StateMap* map, ControllerDevice* device,
                     PellorTimer* timer);
    /** Leaves every watched property and releases the translators. */
    ~OutputAssignment() override;

    void translatorChanged(Property* property, Translator* translator) override;
    /** Takes a new source path and deck-switch mode from the record, and follows the
        deck switches. Source changes are the kind's business. */
    void stateChanged(Property* property) override;
    /** Pushes the current value of the watched source to valueSetDirectly(). */
    void synchronizeState() override;

    /** The value view of the watched source (the selected deck's with a deck-switch
        mode), or null. */
    virtual ExternalControllerTranslator* getTranslator();
    /** The time view of the watched source, or null. */
    virtual ExternalTimeControllerTranslator* getTimeTranslator();
    /** The text view of the watched source, or null. */
    virtual StringTranslator* getStringTranslator();
    /** Writes the source path (UTF-8) into the record; taken when it comes back. */
    virtual void setSourcePath(const char* utf8Path);
    /** The source path last taken from the record; "" before the first. */
    virtual QString getSourcePath();
    /** A value the source was set to (0 to 1); flashing is the source's flashing flag. */
    virtual void valueSetDirectly(float value, bool flashing);
    /** The source was incremented (or decremented) to value. */
    virtual void valueSetRelatively(bool increment, float value, bool flashing);
    /** The source returned to its default value. */
    virtual void valueSetToDefault(float value, bool flashing);

    /** The source property, or null before the first path. */
    Property* sourceProperty() const { return m_source.property.get(); }
    /** The per-deck source property of deck index 0 to 3, or null. */
    Property* deckSourceProperty(int deck) const;
    /** The deck index (0 to 3) the left or right switch selects as last seen here. */
    int leftDeckIndex() const { return m_leftDeckIndex.load(std::memory_order_relaxed); }
    int rightDeckIndex() const { return m_rightDeckIndex.load(std::memory_order_relaxed); }

protected:
    /** The record's translator as the output interface, or null. */
    OutputAssignmentTranslatorInterface* outputInterface() const { return m_outputInterface; }
    /** The timer given at construction, or null. */
    PellorTimer* pellorTimer() const { return m_pellorTimer.get(); }
    /** The flash state the kind blinks with; null until a source was taken. Owned by
        the timer. */
    PellorTimer::BeatAndTempoSyncedStateProxy* beatFlashProxy() const
    {
        return m_beatFlashProxy.load(std::memory_order_acquire);
    }
    void setBeatFlashProxy(PellorTimer::BeatAndTempoSyncedStateProxy* proxy)
    {
        m_beatFlashProxy.store(proxy, std::memory_order_release);
    }
    /** Whether property is one of the two deck switches. */
    bool isDeckSwitch(Property* property) const
    {
        return property != nullptr && (property == m_deckSwitchLeft.get() || property == m_deckSwitchRight.get());
    }
    bool isLeftDeckSwitch(Property* property) const
    {
        return property != nullptr && property == m_deckSwitchLeft.get();
    }
    /** The current index of a deck switch's list, or fallback without one. */
    static int deckSwitchIndex(Property* deckSwitch, int fallback);

private:
    /** A watched property with its translator held counted and the three views of it. */
    struct Source
    {
        zem::refptr<Property> property;
        zem::refptr<Translator> translator;
        ExternalControllerTranslator* value = nullptr;
        ExternalTimeControllerTranslator* time = nullptr;
        StringTranslator* text = nullptr;

        void take(Translator* t);
        void clear();
    };

    void _setSourcePath(const QString& path);
    /** The source that the mode selects, or null. */
    const Source* selectedSource();
    /** Stops watching the followed per-deck sources and the source. */
    void leaveSources();
    void watch(Property* property);
    void unwatch(Property* property);
    void followDeckSwitch(int side, Property* property);
    void refreshDeckIndices();

    OutputAssignmentTranslatorInterface* m_outputInterface = nullptr;
    zem::refptr<Translator> m_recordTranslator;
    zem::refptr<PellorTimer> m_pellorTimer;
    std::atomic<PellorTimer::BeatAndTempoSyncedStateProxy*> m_beatFlashProxy {nullptr};
    Source m_source;
    Source m_decks[4];
    zem::refptr<Property> m_deckSwitchLeft;
    zem::refptr<Property> m_deckSwitchRight;
    QString m_sourcePath;
    std::atomic<int> m_leftDeckIndex {0};
    std::atomic<int> m_rightDeckIndex {0};
    int m_appliedDeckSwitchMode = -1;
};
