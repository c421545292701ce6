#include "app/filters/ActionFilter.h"
#include "foundation/base/refptr.h"
#include "foundation/state/StateMap.h"

#include <QByteArray>
#include <QMetaObject>
#include <QThread>

#include <cstring>
#include <utility>

ActionFilter::ActionFilter(StateMap* map, PellorScriptRoot* root, const QString& path, int deck)
    : m_map(map)
    , m_deck(deck)
    , m_scriptRoot(root)
    , m_path(path)
{
}

ActionFilter::~ActionFilter() = default;

bool ActionFilter::checkStateOperation(StateChannel::MessageType type, const State& state)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (type == m_passOnceType && state.type() == m_passOnceState.type() && state.size() == m_passOnceState.size()
            && (state.size() == 0 || std::memcmp(state.data(), m_passOnceState.data(), state.size()) == 0)) {
            m_passOnceType = -1;
            m_passOnceState = State();
            return true;
        }
    }

    const int code = checkStateOperationShouldAskUser(type, state);
    if (code == 0)
        return false;
    if (code != 2)
        return true;

    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The open question stays about the change the user sees; a yes must not apply a
        // later one in its place.
        if (m_asking)
            return false;
        m_asking = true;
        m_heldType = type;
        m_heldState = state;
    }
    if (QThread::currentThread() == thread())
        showMessageBox();
    else
        QMetaObject::invokeMethod(this, "invokeMessageBox", Qt::QueuedConnection);
    return false;
}

void ActionFilter::resendState(int result)
{
    std::int32_t type = 0;
    State state;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_asking = false;
        if (result != 1)
            return;
    }
    const zem::refptr<StateMap> map(m_map.get());
    if (!map)
        return;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_passOnceType = m_heldType;
        m_passOnceState = m_heldState;
        type = m_heldType;
        state = m_heldState;
    }
    // The map runs the copy through this filter again on this thread, so the lock is free.
    const QByteArray path = m_path.toUtf8();
    if (type == StateChannel::Replace)
        map->stateReplace(path.constData(), state);
    else if (type == StateChannel::Modify)
        map->stateModify(path.constData(), state);
}

void ActionFilter::invokeMessageBox()
{
    showMessageBox();
}

void ActionFilter::showMessageBox()
{
    QObject* box = createMessageBox();
    if (box == nullptr) {
        // No answer will come; the next change that asks may try again.
        std::lock_guard<std::mutex> guard(m_lock);
        m_asking = false;
        return;
    }
    m_box = box;
    connect(box, SIGNAL(finished(int)), this, SLOT(_questionClosed()));
    connect(box, SIGNAL(finished(int)), this, SLOT(resendState(int)));
    connect(box, &QObject::destroyed, this, &ActionFilter::_questionClosed);
}

void ActionFilter::_questionClosed()
{
    // An older box of this filter says nothing about the current question.
    if (sender() != m_box)
        return;
    m_box = nullptr;
    std::lock_guard<std::mutex> guard(m_lock);
    m_asking = false;
}
