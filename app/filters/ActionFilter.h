#pragma once
// Holds back changes of one property until the user confirms them in a message box.
#include "foundation/base/weakptr.h"
#include "foundation/state/Property.h"
#include "foundation/state/State.h"
#include "foundation/state/StateChannel.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <mutex>

class PellorScriptRoot;
class StateMap;

/**
    A filter on one property that lets a replace or modify pass, refuses it, or refuses it
    and asks the user; a yes sends the held change again and lets that copy through once.
    Subclasses decide (checkStateOperationShouldAskUser) and build the box
    (createMessageBox); their constructors register the filter on the property as their
    last step and their destructors remove it again.

    Created without a parent on the GUI thread and kept in zem::refptr. checkStateOperation
    runs on whichever thread changes the property and never waits; boxes are built on the
    GUI thread only. While a question is pending (queued or its box open) further changes
    that would ask are refused without replacing the held change, so a yes never applies a
    change the user did not see.
*/
class ActionFilter : public QObject, public Property::Filter
{
    Q_OBJECT

public:
    /** Records map (weakly), root, the full path of the filtered property and the deck (-1
        for none); registers nothing. */
    ActionFilter(StateMap* map, PellorScriptRoot* root, const QString& path, int deck);
    ~ActionFilter() override;

    /** True lets the change pass. The pass-once copy passes without asking the subclass. */
    bool checkStateOperation(StateChannel::MessageType type, const State& state) override;

    /** Builds the box (its finished(int) carries the answer), or null when none could be
        made. GUI thread. */
    virtual QObject* createMessageBox() = 0;
    /** 0 refuses, 2 holds the change and asks, anything else lets it pass. Any thread. */
    virtual int checkStateOperationShouldAskUser(StateChannel::MessageType type, const State& state) = 0;

    /** The map, or null once it is gone; borrowed. */
    StateMap* stateMap() const { return m_map.get(); }
    PellorScriptRoot* scriptRoot() const { return m_scriptRoot; }
    const QString& path() const { return m_path; }
    int deck() const { return m_deck; }

public slots:
    /** The box's answer: 1 re-sends the held change (and lets it pass once); anything else
        sends nothing. Overrides call this. */
    virtual void resendState(int result);
    /** Builds the box for a change held on another thread. */
    void invokeMessageBox();

private slots:
    // The box answered or went away: the next change that asks opens a new question.
    void _questionClosed();

private:
    void showMessageBox();

    zem::weakptr<StateMap> m_map;
    std::int32_t m_deck = -1;
    std::int32_t m_passOnceType = 0;
    State m_passOnceState;
    std::int32_t m_heldType = 0;
    State m_heldState;
    PellorScriptRoot* m_scriptRoot = nullptr;
    QString m_path;
    // The box of the current question; compared only, never dereferenced. GUI thread.
    QObject* m_box = nullptr;
    // Guards the held and pass-once changes and m_asking; never held across a call into
    // the map or a subclass, since the re-send re-enters checkStateOperation.
    std::mutex m_lock;
    // A question is queued or its box is open.
    bool m_asking = false;
};
