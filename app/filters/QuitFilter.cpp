/*
 * Asks before a modify that switches the quit trigger on. A yes sets a flag and then goes to the
 * base class, which sends the held request again. That copy passes through the pass-once match,
 * and the flag lets later requests through without a box.
 */
#include "app/filters/QuitFilter.h"

#include "app/filters/ConfirmationBoxes.h"
#include "app/script/PellorScriptRoot.h"
#include "foundation/state/Property.h"
#include "foundation/translators/ActionTriggerTranslator.h"

QuitFilter::QuitFilter(StateMap* map, PellorScriptRoot* root)
    : ActionFilter(map, root, QStringLiteral("/Client/Quit"), -1)
    , m_quit(KeptProperty::find(map, path()))
{
    m_quit->addFilter(this);
}

QuitFilter::~QuitFilter()
{
    unregister();
}

QObject* QuitFilter::createMessageBox()
{
    return ConfirmationBoxes::warn(scriptRoot(), QT_TRANSLATE_NOOP("PellorGUI", "Do you really want to QUIT Zorvane?"),
                                   ConfirmationBoxes::yesNo());
}

int QuitFilter::checkStateOperationShouldAskUser(StateChannel::MessageType type, const State& state)
{
    // A skin without boxes quits at once rather than never.
    if (scriptRoot() == nullptr || !scriptRoot()->canDisplayMessageBox() || type != StateChannel::Modify)
        return 1;
    if (m_quitConfirmed.load() || ActionTriggerTranslator::stateFromStateModify(state) != 1)
        return 1;
    return 2;
}

void QuitFilter::resendState(int result)
{
    // Set before the re-send, because the map runs the copy through the filter within that call.
    // With the map gone nothing can be sent, so the yes is not remembered.
    if (result == 1 && stateMap() != nullptr)
        m_quitConfirmed.store(true);
    ActionFilter::resendState(result);
}
