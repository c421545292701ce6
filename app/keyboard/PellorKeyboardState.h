#pragma once
// A shared handle on one keyboard focus state.
#include <QExplicitlySharedDataPointer>
#include <QPointer>
#include <QSharedData>
#include <QString>

class PellorScriptRoot;

/** The record behind PellorKeyboardState handles; destroys its state when the last handle
    goes, provided the script root that made it still exists. */
class PellorKeyboardStateData : public QSharedData
{
public:
    PellorKeyboardStateData(PellorScriptRoot* root, int id);
    ~PellorKeyboardStateData();
    PellorKeyboardStateData(const PellorKeyboardStateData&) = delete;
    PellorKeyboardStateData& operator=(const PellorKeyboardStateData&) = delete;

    QPointer<PellorScriptRoot> root;
    int id = 0;
};

/**
    How widgets and dialogs use a keyboard focus state: create it by name, raise it while
    the keys are wanted, reset it when they are not. Copies share one state; the last copy
    destroys it. A default-made handle holds none and does nothing. Once the script root
    that made the state is gone, every call does nothing. GUI thread only.
*/
class PellorKeyboardState
{
public:
    /** A new state with the key list name, made through root (required). */
    static PellorKeyboardState create(const QString& name, PellorScriptRoot* root);

    PellorKeyboardState();
    explicit PellorKeyboardState(PellorKeyboardStateData* data);
    PellorKeyboardState(const PellorKeyboardState& other);
    PellorKeyboardState& operator=(const PellorKeyboardState& other);
    ~PellorKeyboardState();

    /** Puts the state on top of the stack. */
    void raise() const;
    /** Takes the state off the stack. */
    void reset() const;
    /** raise() when on, reset() otherwise. */
    void toggle(bool on) const;

    /** True without a state. */
    bool isNull() const { return !d; }
    /** The state's id, 0 without a state. */
    int id() const { return d ? d->id : 0; }

private:
    QExplicitlySharedDataPointer<PellorKeyboardStateData> d;
};
