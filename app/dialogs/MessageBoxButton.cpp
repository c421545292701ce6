/*
 * Builds a button from caption, keys and role, with no shortcuts yet; copying and destruction work
 * member by member.
 */
#include "app/dialogs/MessageBoxButton.h"

MessageBoxButton::MessageBoxButton(const QString& text, const QList<QKeySequence>& keys, int role)
    : text(text)
    , keys(keys)
    , role(role)
{
}

MessageBoxButton::MessageBoxButton(const MessageBoxButton& other) = default;

MessageBoxButton& MessageBoxButton::operator=(const MessageBoxButton& other) = default;

MessageBoxButton::~MessageBoxButton() = default;
