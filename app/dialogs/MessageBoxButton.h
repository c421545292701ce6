#pragma once
// One button of a QML message box.
#include <QKeySequence>
#include <QList>
#include <QString>

class QShortcut;

/**
    One button of a QML message box: its caption, the keys that press it and the result the
    box finishes with when it is chosen (by convention 1 accepts, 0 declines). Callers fill
    text, keys and role; the box that shows the button fills shortcuts with one shortcut per
    key sequence. The shortcuts belong to that box and go with it: a copy of a button only
    points at them.
*/
struct MessageBoxButton
{
    MessageBoxButton(const QString& text, const QList<QKeySequence>& keys, int role);
    MessageBoxButton(const MessageBoxButton& other);
    MessageBoxButton& operator=(const MessageBoxButton& other);
    ~MessageBoxButton();

    QString text;
    QList<QKeySequence> keys;
    int role = 0;
    QList<QShortcut*> shortcuts;
};
