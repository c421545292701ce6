#pragma once
#include "app/filters/ActionFilter.h"
#include "foundation/base/refptr.h"

#include <atomic>

/**
    Guards erasing a track's quick cues: asks before a replace or a modify that sets the reset
    trigger while the deck has a track, when a box can be shown at all. A yes to a modify also
    lets the replace the property makes from it pass, so the user is asked once.
*/
class ResetQuickCuesFilter : public ActionFilter
{
    Q_OBJECT

public:
    /** Keeps the properties of deck index deck (0 to 3) and registers on its reset trigger. */
    ResetQuickCuesFilter(StateMap* map, PellorScriptRoot* root, int deck);
    ~ResetQuickCuesFilter() override;

    QObject* createMessageBox() override;
    int checkStateOperationShouldAskUser(StateChannel::MessageType type, const State& state) override;

public slots:
    void resendState(int result) override;

private:
    zem::refptr<Property> m_resetQuickCues;
    zem::refptr<Property> m_trackName;
    // Whether the question now waiting for its answer came from a modify. A change that
    // arrives while it waits is refused without replacing it, so it must not change this.
    std::atomic<bool> m_questionFromModify {false};
    // The box of that question (GUI thread only).
    QObject* m_box = nullptr;
    std::atomic<bool> m_questionPending {false};
    std::atomic<bool> m_passNextReplace {false};
};
