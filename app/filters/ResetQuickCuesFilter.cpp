/*
 * Asks before a deck's quick cues are reset, whether the request comes as a modify or a replace.
 * The check records which of the two opened the question, and a yes uses that record to let the
 * replace that follows an accepted modify pass. An answer, a failed box and a lost box each end
 * the pending question, so the next one records its own origin.
 */
#include "app/filters/ResetQuickCuesFilter.h"

#include "app/filters/ConfirmationBoxes.h"
#include "app/script/PellorScriptRoot.h"
#include "foundation/state/Property.h"
#include "foundation/translators/ActionTriggerTranslator.h"

ResetQuickCuesFilter::ResetQuickCuesFilter(StateMap* map, PellorScriptRoot* root, int deck)
    : ActionFilter(map, root, KeptProperty::deckPath(deck, "ResetQuickCues"), deck)
    , m_resetQuickCues(KeptProperty::find(map, path()))
    , m_trackName(KeptProperty::find(map, KeptProperty::deckPath(deck, "TrackName")))
{
    m_resetQuickCues->addFilter(this);
}

ResetQuickCuesFilter::~ResetQuickCuesFilter()
{
    unregister();
}

QObject* ResetQuickCuesFilter::createMessageBox()
{
    QObject* box = ConfirmationBoxes::warn(
        scriptRoot(),
        QT_TRANSLATE_NOOP("PellorGUI", "This will erase the quick cues of this track. Do you want to proceed?"),
        ConfirmationBoxes::yesNo());
    // No box, or a box gone without an answer: the next question starts afresh.
    if (box == nullptr) {
        m_questionPending.store(false);
        return nullptr;
    }
    m_box = box;
    connect(box, &QObject::destroyed, this, [this, box] {
        // An answer has already set m_box to null, and a newer question has its own box, so the
        // late end of an old box leaves the pending flag alone.
        if (m_box == box) {
            m_box = nullptr;
            m_questionPending.store(false);
        }
    });
    return box;
}

int ResetQuickCuesFilter::checkStateOperationShouldAskUser(StateChannel::MessageType type, const State& state)
{
    // Without a box the cues go unasked rather than never.
    if (scriptRoot() == nullptr || !scriptRoot()->canDisplayMessageBox())
        return 1;
    QString track;
    if (!KeptProperty::text(m_trackName, &track) || track.isEmpty())
        return 1;
    int value = -1;
    if (type == StateChannel::Replace) {
        if (m_passNextReplace.exchange(false))
            return 1;
        value = ActionTriggerTranslator::stateFromState(state);
    } else if (type == StateChannel::Modify) {
        value = ActionTriggerTranslator::stateFromStateModify(state);
    } else {
        return 1;
    }
    if (value != 1)
        return 1;
    // The change that opens the question writes the origin. If a modify is waiting and a replace
    // of 1 arrives, exchange returns true, the origin stays modify and the base class refuses the
    // replace.
    if (!m_questionPending.exchange(true))
        m_questionFromModify.store(type == StateChannel::Modify);
    return 2;
}

void ResetQuickCuesFilter::resendState(int result)
{
    m_box = nullptr;
    m_questionPending.store(false);
    // Only a yes re-sends the modify; after a no the next replace must be asked about again.
    if (result == 1 && m_questionFromModify.load())
        m_passNextReplace.store(true);
    // Comes last because the replace made from the modify can arrive within this call and must
    // find its pass set.
    ActionFilter::resendState(result);
}
