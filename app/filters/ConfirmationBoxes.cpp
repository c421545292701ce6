/*
 * Gives the confirmation filters their translated boxes and buttons, and turns the state of kept
 * properties into plain values. A read takes a reference to the current translator, casts it to
 * the expected kind and reports an unknown value when that fails. The deck-playing decision builds
 * on such a read. Message texts are translated when a box is built; the filters merely mark them
 * for translation.
 */
#include "app/filters/ConfirmationBoxes.h"

#include "app/dialogs/DeclarativeMessageBox.h"
#include "app/script/PellorScriptRoot.h"
#include "foundation/state/Property.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/Translator.h"
#include "foundation/translators/TwoStateTranslator.h"

#include <QCoreApplication>
#include <QKeySequence>

namespace {

// Must equal the context the filters name in QT_TRANSLATE_NOOP; under another one the lookup finds
// nothing and Qt returns the source text.
const char* const kConfirmationContext = "PellorGUI";
const char* const kAcceptComment = "This key is to accept the message box";
const char* const kRejectComment = "This key is to reject the message box";
const char* const kCloseComment = "This key is to close the message box";

QKeySequence confirmationKey(const char* key, const char* comment)
{
    // The comment takes part in the translation lookup. Without a translation the source key, such
    // as "Y", is parsed as it stands.
    return QKeySequence(QCoreApplication::translate(kConfirmationContext, key, comment));
}

QString confirmationText(const char* text)
{
    return QCoreApplication::translate(kConfirmationContext, text);
}

// Held while read: the property may renew its translator on another thread meanwhile.
zem::refptr<Translator> keptTranslator(const zem::refptr<Property>& property)
{
    return property ? zem::refptr<Translator>(property->translator()) : zem::refptr<Translator>();
}

} // namespace

namespace ConfirmationBoxes {

QList<MessageBoxButton> yesNo()
{
    return {MessageBoxButton(confirmationText("Yes"),
                             {confirmationKey("Y", kAcceptComment), confirmationKey("ENTER", kAcceptComment),
                              confirmationKey("RETURN", kAcceptComment)},
                             1),
            MessageBoxButton(confirmationText("No"),
                             {confirmationKey("N", kRejectComment), confirmationKey("ESC", kRejectComment)}, 0)};
}

QList<MessageBoxButton> close()
{
    // The single button answers 1, so closing the notice counts as a yes and the base class sends
    // the held change again.
    return {MessageBoxButton(confirmationText("Close"),
                             {confirmationKey("C", kCloseComment), confirmationKey("ENTER", kAcceptComment),
                              confirmationKey("RETURN", kAcceptComment)},
                             1)};
}

QObject* warn(PellorScriptRoot* root, const char* message, const QList<MessageBoxButton>& buttons)
{
    if (root == nullptr)
        return nullptr;
    return root->createMessageBox(QStringLiteral("Exclusive"), confirmationText("Warning"), confirmationText(message),
                                  buttons, QString());
}

} // namespace ConfirmationBoxes

namespace KeptProperty {

QString deckPath(int deck, const char* name)
{
    return QStringLiteral("/Engine/Deck%1/Deck/%2").arg(deck + 1).arg(QLatin1String(name));
}

zem::refptr<Property> find(StateMap* map, const QString& path)
{
    return map->getProperty(path.toUtf8().constData());
}

int onState(const zem::refptr<Property>& property)
{
    const zem::refptr<Translator> translator = keptTranslator(property);
    // qobject_cast gives null for a null pointer as well as for another type, so a missing
    // property, a missing translator and a wrong kind all end in -1.
    auto* twoState = qobject_cast<TwoStateTranslator*>(translator.get());
    if (twoState == nullptr)
        return -1;
    return twoState->state() ? 1 : 0;
}

bool text(const zem::refptr<Property>& property, QString* out)
{
    const zem::refptr<Translator> translator = keptTranslator(property);
    auto* string = qobject_cast<StringTranslator*>(translator.get());
    if (string == nullptr)
        return false;
    *out = string->string();
    return true;
}

int listIndex(const zem::refptr<Property>& property)
{
    const zem::refptr<Translator> translator = keptTranslator(property);
    auto* list = qobject_cast<StringListTranslator*>(translator.get());
    return list != nullptr ? list->currentIdx() : -1;
}

} // namespace KeptProperty

namespace WarnDeckPlaying {

int decide(const zem::refptr<Property>& preference)
{
    switch (KeptProperty::listIndex(preference)) {
    case Ask: return 2;
    case Disable: return 0;
    // Takes index 1 and also the -1 of an unreadable preference, so an unknown setting does not
    // block the change.
    default: return 1;
    }
}

} // namespace WarnDeckPlaying
