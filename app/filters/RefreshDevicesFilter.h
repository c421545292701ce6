#pragma once
#include "app/filters/ActionFilter.h"
#include "foundation/base/refptr.h"

#include <atomic>

/**
    Warns before the controller devices are scanned again, which some setups do not survive.
    After a yes the next switch of the trigger passes unasked.
*/
class RefreshDevicesFilter : public ActionFilter
{
    Q_OBJECT

public:
    /** Keeps the refresh trigger and registers on it. */
    RefreshDevicesFilter(StateMap* map, PellorScriptRoot* root);
    ~RefreshDevicesFilter() override;

    QObject* createMessageBox() override;
    int checkStateOperationShouldAskUser(StateChannel::MessageType type, const State& state) override;

public slots:
    void resendState(int result) override;

private:
    zem::refptr<Property> m_refresh;
    std::atomic<bool> m_refreshConfirmed {false};
};
