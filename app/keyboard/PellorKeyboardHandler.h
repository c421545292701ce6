#pragma once
// The GUI's stack of keyboard focus states in front of the key hook.
#include "foundation/base/refptr.h"
#include "foundation/utils/IdGenerator.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVector>

class Property;
class StateMap;

namespace Pellor {
class KeyboardHandler;
}

/** Names of the key lists a keyboard state may ask for. */
constexpr const char kKeyboardHandlerStateDefault[] = "Default";
constexpr const char kKeyboardHandlerStateAll[] = "All";
constexpr const char kKeyboardHandlerStateDialog[] = "Dialog";

/**
    Owns the key hook and decides, through a stack of named keyboard focus states, which
    keys it lets through to the focused widget: "Default" only Control, Print and Caps
    Lock, "Dialog" also the keys a dialog needs (Enter, Return, Escape, Backspace, Delete,
    Tab), "All" every key. The top of the stack rules; with an empty stack "Default" does.

    States are made idle, raised onto the stack, reset off it and destroyed by id; ids start
    at 1 and a destroyed one is given out again, the most recently freed first. Mirrors
    Caps Lock into "/Engine/ControlStates/CapsLock". GUI thread only.
*/
class PellorKeyboardHandler : public QObject
{
    Q_OBJECT

public:
    /** A named key list. */
    struct BlackListInfo
    {
        BlackListInfo() = default;
        BlackListInfo(const QString& listName, const QList<int>& listKeys);
        /** A list that lets every key through. */
        static BlackListInfo createAllowAll(const QString& listName);

        bool allowAll = false;
        QString name;
        /** Qt key codes let through to the focused widget. */
        QList<int> keys;
    };

    /** A created state: its id and its list. */
    struct StateInfo
    {
        int id = 0;
        BlackListInfo list;
    };

    /** map may be null (no Caps Lock property then). */
    explicit PellorKeyboardHandler(StateMap* map, QObject* parent = nullptr);
    ~PellorKeyboardHandler() override;
    PellorKeyboardHandler(const PellorKeyboardHandler&) = delete;
    PellorKeyboardHandler& operator=(const PellorKeyboardHandler&) = delete;

    /** A new idle state with the list of name (the "Default" list for an empty or unknown
        name, the latter logged); returns its id. */
    int createState(const QString& name);
    /** Invalid ids are logged and change nothing. */
    void destroyState(const int id);
    /** Puts the state on top of the stack (moving it there when raised already). */
    void raiseState(const int id);
    /** Takes a raised state off the stack; an idle one stays as it is. */
    void resetState(const int id);

    /** The key hook, a child of this handler; the client listens to it. */
    Pellor::KeyboardHandler* keyHook() const { return m_keyHook; }

private slots:
    void _capsLockTriggered();
    void _switchBlackList();

private:
    /** Index of id in states, or -1. */
    static int _indexOf(const QVector<StateInfo>& states, int id);
    void _logInvalidId(const char* signature, int id) const;

    Pellor::KeyboardHandler* m_keyHook = nullptr;
    zem::refptr<Property> m_capsLockProperty;
    BlackListInfo m_defaultList;
    QHash<QString, BlackListInfo> m_lists;
    Pellor::IdGenerator m_ids {-1};
    QVector<StateInfo> m_idleStates;
    QVector<StateInfo> m_raisedStates;
};
