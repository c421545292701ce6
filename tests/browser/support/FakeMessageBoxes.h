#pragma once
// The browser's message boxes without a window: what it asks or tells is kept for the test
// to read and answer.
#include "library/missing/MissingFileBoxes.h"

#include <QKeySequence>
#include <QObject>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <memory>
#include <vector>

namespace browsertest {

/** What a real message box is to the browser: something that finishes with a value. */
class FakeBox : public QObject
{
    Q_OBJECT

public:
    FakeBox(const QString& type, const QString& title, const QString& message, const QList<MessageBoxButton>& buttons)
        : type(type)
        , title(title)
        , message(message)
        , buttons(buttons)
    {
    }

    /** The user presses key: the box finishes with the role of the button that has it; false for none. */
    bool press(const QKeySequence& key)
    {
        for (const MessageBoxButton& button : qAsConst(buttons)) {
            if (button.keys.contains(key)) {
                emit finished(button.role);
                return true;
            }
        }
        return false;
    }

    QString type;
    QString title;
    QString message;
    QList<MessageBoxButton> buttons;

signals:
    void finished(int value);
};

/** Makes and keeps the fake boxes; with refuse set no box is made. */
class BoxDesk
{
public:
    MissingFileBoxMaker maker()
    {
        return [this](const QString& type, const QString& title, const QString& message,
                      const QList<MessageBoxButton>& buttons) -> QObject* {
            if (refuse)
                return nullptr;
            boxes.push_back(std::make_unique<FakeBox>(type, title, message, buttons));
            return boxes.back().get();
        };
    }

    int count(const QString& title) const
    {
        return int(std::count_if(boxes.begin(), boxes.end(), [&](const auto& box) { return box->title == title; }));
    }

    QStringList messages() const
    {
        QStringList all;
        for (const auto& box : boxes)
            all << box->message;
        return all;
    }

    bool refuse = false;
    std::vector<std::unique_ptr<FakeBox>> boxes;
};

} // namespace browsertest
