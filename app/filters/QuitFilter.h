#pragma once
#include "app/filters/ActionFilter.h"
#include "foundation/base/refptr.h"

#include <atomic>

/**
    Asks once per run before the program quits, when the skin can show a box at all: the
    first yes lets this and every later quit request pass.
*/
class QuitFilter : public ActionFilter
{
    Q_OBJECT

public:
    /** Keeps "/Client/Quit" and registers on it. */
    QuitFilter(StateMap* map, PellorScriptRoot* root);
    ~QuitFilter() override;

    QObject* createMessageBox() override;
    int checkStateOperationShouldAskUser(StateChannel::MessageType type, const State& state) override;

public slots:
    void resendState(int result) override;

private:
    zem::refptr<Property> m_quit;
    std::atomic<bool> m_quitConfirmed {false};
};
