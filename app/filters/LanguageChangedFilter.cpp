/*
 * Holds a modify of the selected language until its restart notice is closed. The check answers 2
 * whatever language was chosen, the base class shows the box, and the 1 of the Close button sends
 * the held choice again, which then passes once without a new check.
 */
#include "app/filters/LanguageChangedFilter.h"

#include "app/filters/ConfirmationBoxes.h"
#include "foundation/state/Property.h"

LanguageChangedFilter::LanguageChangedFilter(StateMap* map, PellorScriptRoot* root)
    : ActionFilter(map, root, QStringLiteral("/GUI/SelectLanguage"), -1)
    , m_selectLanguage(KeptProperty::find(map, path()))
{
    m_selectLanguage->addFilter(this);
}

LanguageChangedFilter::~LanguageChangedFilter()
{
    // Done in this destructor because the check relies on methods that are pure virtual in the
    // base class and must not be called once this part is gone.
    unregister();
}

QObject* LanguageChangedFilter::createMessageBox()
{
    return ConfirmationBoxes::warn(
        scriptRoot(),
        QT_TRANSLATE_NOOP("PellorGUI", "A restart of Zorvane is necessary to apply the selected language."),
        ConfirmationBoxes::close());
}

int LanguageChangedFilter::checkStateOperationShouldAskUser(StateChannel::MessageType type, const State&)
{
    return type == StateChannel::Modify ? 2 : 1;
}
