/*
 * Turns a stack of keyboard states into the key hook's settings, so that the state raised last
 * decides which keys reach the focused widget. A state starts in the idle list, moves to the end
 * of the raised list and back, and its id is in just one of the two until it is destroyed.
 * Whatever changes the raised list ends with _switchBlackList(), which hands the new top to the
 * hook. Caps Lock takes its own path, from the hook's signal to the property's translator.
 */
#include "app/keyboard/PellorKeyboardHandler.h"

#include "app/AppLog.h"
#include "app/keyboard/KeyboardHandler.h"
#include "foundation/state/Property.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/StringListTranslator.h"

PellorKeyboardHandler::BlackListInfo::BlackListInfo(const QString& listName, const QList<int>& listKeys)
    : name(listName)
    , keys(listKeys)
{
}

PellorKeyboardHandler::BlackListInfo PellorKeyboardHandler::BlackListInfo::createAllowAll(const QString& listName)
{
    // The key list stays empty: the flag alone opens the keyboard, since _switchBlackList() then
    // turns the hook off.
    BlackListInfo list(listName, QList<int>());
    list.allowAll = true;
    return list;
}

PellorKeyboardHandler::PellorKeyboardHandler(StateMap* map, QObject* parent)
    : QObject(parent)
{
    const QString defaultName = QString::fromLatin1(kKeyboardHandlerStateDefault);
    // Ctrl belongs to the mapping: it is the Control a learned key may need. Meta (the
    // Super key here) goes to the window system's shortcuts.
    m_defaultList = BlackListInfo(defaultName, {Qt::Key_Meta, Qt::Key_Print, Qt::Key_CapsLock});
    m_lists.insert(defaultName, m_defaultList);
    const QString allName = QString::fromLatin1(kKeyboardHandlerStateAll);
    m_lists.insert(allName, BlackListInfo::createAllowAll(allName));
    const QString dialogName = QString::fromLatin1(kKeyboardHandlerStateDialog);
    // Starts from the default keys, so a key added there passes in dialogs too.
    QList<int> dialogKeys = m_defaultList.keys;
    dialogKeys << Qt::Key_Enter << Qt::Key_Return << Qt::Key_Escape << Qt::Key_Backspace << Qt::Key_Delete
               << Qt::Key_Tab;
    m_lists.insert(dialogName, BlackListInfo(dialogName, dialogKeys));

    m_keyHook = new Pellor::KeyboardHandler(this);
    connect(m_keyHook, &Pellor::KeyboardHandler::capsLockTriggered, this, &PellorKeyboardHandler::_capsLockTriggered);
    // No state is raised yet, so the default list is handed over directly; the hook itself starts
    // enabled.
    m_keyHook->setPassedKeys(m_defaultList.keys);

    if (map != nullptr)
        m_capsLockProperty = map->getProperty("/Engine/ControlStates/CapsLock");
}

PellorKeyboardHandler::~PellorKeyboardHandler() = default;

int PellorKeyboardHandler::_indexOf(const QVector<StateInfo>& states, int id)
{
    for (int i = 0; i < states.size(); ++i) {
        if (states.at(i).id == id)
            return i;
    }
    return -1;
}

void PellorKeyboardHandler::_logInvalidId(const char* signature, int id) const
{
    qCDebug(lcApp) << "GUI:" << signature << "Invalid keyboard state id:" << id;
}

int PellorKeyboardHandler::createState(const QString& name)
{
    const auto named = m_lists.constFind(name);
    // An empty name is a plain request for the default list and is not logged.
    if (!name.isEmpty() && named == m_lists.constEnd()) {
        qCDebug(lcApp) << "GUI:"
                       << "int PellorKeyboardHandler::createState(const QString &)"
                       << "No state named:" << name;
    }
    StateInfo state;
    state.id = m_ids.take();
    state.list = named != m_lists.constEnd() ? named.value() : m_defaultList;
    // A new state is idle, so the keys stay as they are until raiseState().
    m_idleStates.append(state);
    return state.id;
}

void PellorKeyboardHandler::destroyState(const int id)
{
    // An idle state has no say over the keys, so only the raised branch switches the hook.
    const int idle = _indexOf(m_idleStates, id);
    if (idle >= 0) {
        m_idleStates.remove(idle);
    } else {
        const int raised = _indexOf(m_raisedStates, id);
        if (raised < 0) {
            _logInvalidId("void PellorKeyboardHandler::destroyState(const int)", id);
            return;
        }
        m_raisedStates.remove(raised);
        _switchBlackList();
    }
    // Freed last, once no list holds the id, because the generator may hand it out again. An
    // invalid id has returned above and is not freed.
    m_ids.free(id);
}

void PellorKeyboardHandler::raiseState(const int id)
{
    StateInfo state;
    const int idle = _indexOf(m_idleStates, id);
    if (idle >= 0) {
        state = m_idleStates.takeAt(idle);
    } else {
        const int raised = _indexOf(m_raisedStates, id);
        if (raised < 0) {
            _logInvalidId("void PellorKeyboardHandler::raiseState(const int)", id);
            return;
        }
        // Taken out wherever it stands and appended below: with 1, 2, 3 raised, raising 1 gives 2,
        // 3, 1.
        state = m_raisedStates.takeAt(raised);
    }
    m_raisedStates.append(state);
    _switchBlackList();
}

void PellorKeyboardHandler::resetState(const int id)
{
    if (_indexOf(m_idleStates, id) >= 0)
        return;
    const int raised = _indexOf(m_raisedStates, id);
    if (raised < 0) {
        _logInvalidId("void PellorKeyboardHandler::resetState(const int)", id);
        return;
    }
    // The state need not be on top: resetting 2 in 1, 2, 3 leaves 3 in charge.
    m_idleStates.append(m_raisedStates.takeAt(raised));
    _switchBlackList();
}

void PellorKeyboardHandler::_switchBlackList()
{
    // The top list rules alone; lists further down are not merged in.
    const BlackListInfo& list = m_raisedStates.isEmpty() ? m_defaultList : m_raisedStates.constLast().list;
    m_keyHook->setEnabled(!list.allowAll);
    m_keyHook->setPassedKeys(list.keys);
}

void PellorKeyboardHandler::_capsLockTriggered()
{
    auto* list = m_capsLockProperty ? qobject_cast<StringListTranslator*>(m_capsLockProperty->translator()) : nullptr;
    if (list == nullptr)
        return;
    const int index = list->currentIdx();
    const bool on = m_keyHook->capsLock();
    // Writes only on a real change. Any index other than 0 counts as on, so index 2 stays while
    // Caps Lock is on and becomes 0 when it goes off.
    if (index != 0 && !on)
        list->setCurrentIdx(0);
    else if (index == 0 && on)
        list->setCurrentIdx(1);
}
