#pragma once
#include "app/filters/ActionFilter.h"
#include "foundation/base/refptr.h"

/**
    Tells the user that a language choice needs a restart before it applies it: every modify
    of the choice waits for the notice to be closed.
*/
class LanguageChangedFilter : public ActionFilter
{
    Q_OBJECT

public:
    /** Keeps "/GUI/SelectLanguage" and registers on it. */
    LanguageChangedFilter(StateMap* map, PellorScriptRoot* root);
    ~LanguageChangedFilter() override;

    QObject* createMessageBox() override;
    int checkStateOperationShouldAskUser(StateChannel::MessageType type, const State& state) override;

private:
    zem::refptr<Property> m_selectLanguage;
};
