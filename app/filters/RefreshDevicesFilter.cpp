/*
 * Asks before a modify that switches the refresh trigger on, and after a yes lets one more switch
 * through. The yes arms a flag, and the base class sends the held change again and passes it
 * without calling the check. The next modify with a value of 0 or more spends the flag.
 */
#include "app/filters/RefreshDevicesFilter.h"

#include "app/filters/ConfirmationBoxes.h"
#include "foundation/state/Property.h"
#include "foundation/translators/ActionTriggerTranslator.h"

RefreshDevicesFilter::RefreshDevicesFilter(StateMap* map, PellorScriptRoot* root)
    : ActionFilter(map, root, QStringLiteral("/Engine/ControllerDevicesControl/RefreshControllerDevices"), -1)
    , m_refresh(KeptProperty::find(map, path()))
{
    m_refresh->addFilter(this);
}

RefreshDevicesFilter::~RefreshDevicesFilter()
{
    unregister();
}

QObject* RefreshDevicesFilter::createMessageBox()
{
    return ConfirmationBoxes::warn(
        scriptRoot(),
        QT_TRANSLATE_NOOP("PellorGUI",
                          "This can make some controller setups crash.\n"
                          "Please try it with your own controllers before you use it in front of "
                          "an audience.\nDo you want to proceed?"),
        ConfirmationBoxes::yesNo());
}

int RefreshDevicesFilter::checkStateOperationShouldAskUser(StateChannel::MessageType type, const State& state)
{
    if (type != StateChannel::Modify)
        return 1;
    const int value = ActionTriggerTranslator::stateFromStateModify(state);
    // A negative value leaves before the flag is touched, so it does not use up the pass.
    if (value < 0)
        return 1;
    // The re-sent yes passes once by itself; the switch after it is the one let through.
    if (m_refreshConfirmed.exchange(false))
        return 1;
    // After a yes the re-sent 1 bypasses this method, a following 0 spends the flag and passes,
    // and the next 1 finds it cleared and asks again.
    return value == 1 ? 2 : 1;
}

void RefreshDevicesFilter::resendState(int result)
{
    if (result == 1 && stateMap() != nullptr)
        m_refreshConfirmed.store(true);
    ActionFilter::resendState(result);
}
