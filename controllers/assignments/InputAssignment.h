#pragma once
#include "controllers/assignments/Assignment.h"
#include "foundation/base/refptr.h"

#include <QObject>
#include <QString>

#include <atomic>

class ExternalControllerTranslator;
class InputAssignmentTranslatorInterface;
class StringListTranslator;
class Translator;

/**
    The base of the controller inputs, MIDI and key: the destination side.

    The record's target path names the destination property; the input drives
    its ExternalControllerTranslator within the record's range. A destination
    under "/Engine/Deck<n>/..." also gets the same control of decks 1 to 4, and
    with the auto deck switch on Left or Right the input drives the deck the
    controller's left or right deck switch shows; moving the switch hands the
    value over when the record asks to reset on a deck switch. The Alt control
    state selects the fine steps.

    Every translator the input acts on is held counted and refreshed when its
    property gets another translator, so a destination whose value kind
    changes never leaves a stale one behind. The settings reach the record
    through its InputAssignmentTranslatorInterface; the copies here change
    when the record comes back.
*/
class InputAssignment : public Assignment
{
    Q_OBJECT

public:
    /** The base assignment, observing "/Engine/ControlStates/Alt" and both deck switches. */
    InputAssignment(int deviceIndex, int assignmentIndex, QString name, StateMap* map, ControllerDevice* device);
    /** Leaves the Alt, deck switch, destination and deck properties. */
    ~InputAssignment() override;

    void translatorChanged(Property* property, Translator* translator) override;
    void stateChanged(Property* property) override;

    /** The translator the input acts on: the destination's, or with the auto
        deck switch the selected deck's (falling back to the destination's);
        with last the one the previous such call gave, so that a release
        reaches the deck that got the press. */
    virtual ExternalControllerTranslator* getTranslator(bool last);
    /** Whether translator is this assignment's own record translator. */
    virtual bool belongsTo(Translator* translator) = 0;
    /** The path the input is connected to; "" while unconnected. */
    virtual QString getDestinationPath();
    virtual void setRangeMax(float value);
    virtual float getRangeMax();
    virtual void setRangeMin(float value);
    virtual float getRangeMin();
    virtual void setResetOnDeckSwitch(bool on);
    virtual bool getResetOnDeckSwitch();
    /** Sets the range to the whole of a normalised-float destination. */
    virtual void setMinMaxRangeToFull();
    /** The assignment is about to be deleted: its destination learns it. */
    virtual void tellUnassigned() = 0;
    /** The assignment is about to be deleted: leave the destination as it should stay. */
    virtual void prepareDeletion() = 0;

    /** Writes path into the record; the connection follows when it comes back. */
    void setDestinationPath(QString path);
    /** The destination property, or null. */
    Property* getConnectedProperty() { return m_destinationProperty.get(); }

protected:
    /** Connects the assignment to path (the destination and its deck siblings). */
    void _setDestinationPath(QString path);

    /** The record's settings interface, or null. */
    InputAssignmentTranslatorInterface* settingsInterface() const { return m_settings; }
    /** Whether the Alt control state is held: fine steps. */
    bool altActive() const { return m_altActive.load(std::memory_order_relaxed); }
    /** maximum - minimum of a normalised-float destination, else 1. */
    float destinationSpan() const { return m_destinationSpan.load(std::memory_order_relaxed); }
    /** minimum of a normalised-float destination, else 0. */
    float destinationMinimum() const { return m_destinationMinimum.load(std::memory_order_relaxed); }
    /** The "%2" of the settings path: the soft take-over source of the input. */
    int assignmentNumber() const { return m_assignmentNumber; }
    /** The kinds copy the record's reset flag here. */
    void setResetOnDeckSwitchCopy(bool on) { m_resetOnDeckSwitch.store(on, std::memory_order_relaxed); }
    /** The destination property's controller view, whatever deck is selected; or null. */
    ExternalControllerTranslator* destinationController();
    /** On deletion: a label this assignment put on its destination stays, marked with
        "!! ", so the user sees that the control lost its assignment rather than a
        silently stale name. */
    void markDestinationLabelLost();
    /** The current deck index (0 to 3) of the left (side 1) or right deck switch. */
    int deckIndex(int side) const;

private:
    /** A translator held counted with its controller view beside it. */
    struct Target
    {
        zem::refptr<Translator> translator;
        ExternalControllerTranslator* controller = nullptr;

        void set(Translator* t);
        void clear() { set(nullptr); }
    };

    /** The deck the switch selects (or the destination), leaving the last used one alone. */
    const Target& selectedTarget();
    bool isOwnWatch(Property* property) const;
    void leaveDestination();
    void refreshSpan();
    void followDeckSwitch(int side, Property* property);

    Target m_destination;
    Target m_decks[4];
    Target m_lastUsed;
    InputAssignmentTranslatorInterface* m_settings = nullptr;
    zem::refptr<Translator> m_settingsTranslator;
    zem::refptr<Property> m_destinationProperty;
    zem::refptr<Property> m_deckProperties[4];
    zem::refptr<Property> m_altProperty;
    zem::refptr<StringListTranslator> m_altTranslator;
    zem::refptr<Property> m_deckSwitchLeft;
    zem::refptr<Property> m_deckSwitchRight;
    QString m_destinationPath;
    std::atomic<float> m_rangeMax {1.0f};
    std::atomic<float> m_rangeMin {0.0f};
    std::atomic<bool> m_resetOnDeckSwitch {false};
    std::atomic<bool> m_altActive {false};
    std::atomic<float> m_destinationSpan {1.0f};
    std::atomic<float> m_destinationMinimum {0.0f};
    std::atomic<int> m_leftDeckIndex {0};
    std::atomic<int> m_rightDeckIndex {0};
    int m_assignmentNumber = 0;
};
