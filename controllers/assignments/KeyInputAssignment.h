#pragma once
#include "controllers/assignments/InputAssignment.h"
#include "foundation/base/refptr.h"

#include <QDomElement>
#include <QString>

class ControllerDevice;
class ExternalControllerTranslator;
class KeyInputAssignmentTranslator;
class Property;
class StateMap;
class Translator;

/**
    Binds one key of the computer keyboard to a destination property: a press
    or a release sets, toggles, holds, steps or resets the destination's value.

    The settings live in the assignment's own type-18 record; the object keeps
    a copy of the fields every key event needs, refreshed when the record comes
    back after a change, so the setters take effect only through the record.
    The mapping files keep an assignment as a "KeyAssignment" element, which
    leaves out every value equal to its default.

    Everything here runs on the main thread (key events and the editor's
    changes alike); nothing locks.
*/
class KeyInputAssignment : public InputAssignment
{
public:
    /** What a key event does; the element names them in KeyInteraction. */
    enum KEY_INTERACTTION : int
    {
        TriggerAction = 0,
        HoldAction = 1,
        SetToValue = 2,
        ToggleValues = 3,
        ToggleDefaultAndLast = 4,
        HoldValue = 5,
        IncValue = 6,
        DecValue = 7,
        ResetValue = 8
    };

    /** Binds "/Engine/Device<deviceIndex>/Assignment<assignmentNumber>", gives it
        a fresh record and observes it. map and device may be null. */
    KeyInputAssignment(int deviceIndex, int assignmentNumber, QString deviceName, StateMap* map,
                       ControllerDevice* device);
    /** Marks a labelled destination as orphaned ("!! ") and unsets the record. */
    ~KeyInputAssignment() override;

    void translatorChanged(Property* property, Translator* translator) override;
    void stateChanged(Property* property) override;
    /** Reads a "KeyAssignment" element; every value goes through the record. */
    void createAssignmentFromXML(QDomElement element) override;
    /** Why a "KeyAssignment" element from a file must not become an assignment (a key
        number no keyboard gives, such as -7 or 99999, or a place the key table does not
        know; a value that cannot be meant, such as 1e308 or nan), or an empty
        text when it may. Values are the destination's normalized ones (0 to 1); steps are
        in the units of the control they step, so a step is checked against the travel of
        the destination map holds (stepTravel()), and only for being above 0 without one. */
    static QString xmlProblem(const QDomElement& element, StateMap* map = nullptr);
    /** The whole travel of destination in the units its steps count (a level's own units,
        the normalized 0 to 1 of one on a decibel scale), or 0 when it is no level. */
    static float stepTravel(Property* destination);
    /** Fills a "KeyAssignment" element with what differs from the defaults. */
    void createXMLFromAssignment(QDomElement* element) override;
    bool belongsTo(Translator* translator) override;
    /** A labelled destination reads "Unassigned". */
    void tellUnassigned() override;
    /** A destination that follows the deck switch goes back to its default. */
    void prepareDeletion() override;

    /** The keyboard's entry: acts when the key (the scan code with use-scan-code)
        is this assignment's, the repeat is wanted and the conditions hold. Repeats are
        wanted only with the auto-repeat flag, and never by a toggle, by a release or by
        a hold that already runs. */
    void keyPressEvent(int key, int scanCode, bool pressed, bool autoRepeat);
    /** Performs the key interaction for a press or a release. */
    void processAssignment(bool pressed);

    // Setters send their change through the record's translator (nothing
    // without one); the getters return the copy.
    void setAssignmentKey(int key);
    void setKeyInteractionType(KEY_INTERACTTION type);
    void setKeyValue1(float value);
    void setKeyValue2(float value);
    void setResolution(float value);
    void setFineResolution(float value);
    void setAutoRepeat(bool on);
    void setUseScanCode(bool on);
    /** Also names the assignment to the learner as waiting for a key. */
    void setLearnKey(bool on);
    /** Also names the assignment to the learner as waiting for a scan code. */
    void setLearnCode(bool on);

    int getAssignmentKey() const { return m_key; }
    float getKeyValue1() const { return m_keyValue1; }
    float getKeyValue2() const { return m_keyValue2; }
    float getResolution() const { return m_resolution; }
    float getFineResolution() const { return m_fineResolution; }
    KEY_INTERACTTION getKeyInteractionType() const;
    bool getAutoRepeat() const { return m_autoRepeat; }
    bool getUseScanCode() const { return m_useScanCode; }

    /** The element name of interaction; null outside 0 to 8. */
    static const char* interactionName(int interaction);
    /** The interaction an element names; -1 for an unknown name. */
    static int interactionFromName(const QString& name);

private:
    /** The label a tell-expression destination shows for this key. */
    QString expressionText();
    void toggleValues(ExternalControllerTranslator* translator, bool pressed);
    /** Whether an automatic repeat of the key (a press, or a release) acts here. */
    bool _takesRepeat(bool pressed) const;

    zem::refptr<KeyInputAssignmentTranslator> m_translator;
    int m_key = 0;
    float m_keyValue1 = 0.0f;
    float m_keyValue2 = 1.0f;
    // Kept as the record holds it: values outside the enumeration do nothing.
    int m_interaction = SetToValue;
    float m_resolution = 0.1f;
    float m_fineResolution = 0.01f;
    bool m_autoRepeat = false;
    bool m_useScanCode = false;
    bool m_toggleState = false;
    bool m_releasePending = false;
    /** Whether this assignment took a press of its key whose release has not come yet. */
    bool m_keyDown = false;
};
