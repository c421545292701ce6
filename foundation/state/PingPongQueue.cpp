/*
 * Carries messages from one sending thread to the idle thread through a lock-free queue of heap
 * records, then sends them to the map in reduced form. The remoteState calls wrap a message in a
 * StackState and queue it; sendQueuedRemoteStateChanges() takes them all out, groups them by path,
 * drops and merges what it can, and routes the rest. Order is kept within a path but not between
 * paths.
 */
#include "foundation/state/PingPongQueue.h"

#include "foundation/state/StateMap.h"
#include "foundation/translators/Translator.h"

#include <map>
#include <utility>
#include <vector>

PingPongQueue::StackState::StackState(int kind_, State state_, const char* path_)
    : kind(kind_)
    , state(std::move(state_))
    , path(path_ != nullptr ? path_ : "")
{
}

PingPongQueue::PingPongQueue(StateMap* map)
    : m_map(map)
{
}

PingPongQueue::~PingPongQueue()
{
    StackState* pending = nullptr;
    while (m_pending.Consume(pending))
        delete pending;
}

void PingPongQueue::remoteStateInfo(const char* path, const State& state)
{
    _produce(InfoKind, path, state);
}

void PingPongQueue::remoteStateReplace(const char* path, const State& state)
{
    _produce(ReplaceKind, path, state);
}

void PingPongQueue::remoteStateModify(const char* path, const State& change)
{
    _produce(ModifyKind, path, change);
}

void PingPongQueue::_produce(int kind, const char* path, const State& state)
{
    // The queue owns the record from here; _consume() or the destructor deletes it.
    m_pending.Produce(new StackState(kind, state, path));
}

bool PingPongQueue::_consume(int& kind, std::string& path, State& state)
{
    StackState* pending = nullptr;
    if (!m_pending.Consume(pending))
        return false;
    kind = pending->kind;
    path = std::move(pending->path);
    state = std::move(pending->state);
    delete pending;
    return true;
}

void PingPongQueue::sendQueuedRemoteStateChanges()
{
    struct Entry
    {
        int kind;
        State state;
    };
    // Byte-wise path order (std::string compares as unsigned char).
    std::map<std::string, std::vector<Entry>> byPath;
    int kind = 0;
    std::string path;
    State state;
    while (_consume(kind, path, state)) {
        std::vector<Entry>& entries = byPath[path];
        // Info, modify, replace, modify on one path leaves replace, modify.
        if (kind != ModifyKind)
            entries.clear(); // an info or replace supersedes what came before
        entries.push_back(Entry {kind, std::move(state)});
        state = State();
    }

    StateMap* map = _map();
    // The queue is already drained here, so without a map its messages are dropped.
    if (map == nullptr)
        return;
    zem::refptr<StateMap> held(map);
    for (auto& item : byPath) {
        const char* itemPath = item.first.c_str();
        std::vector<Entry>& entries = item.second;
        if (entries.size() > 1 && map->propertyExists(itemPath)) {
            zem::refptr<Property> property = map->getProperty(itemPath);
            zem::refptr<Translator> translator = property->translator();
            if (translator) {
                // Runs from the back because erasing j - 1 moves only later entries: with three
                // entries, a merge at j = 2 leaves the result at index 1, where j = 1 tries it
                // against entry 0.
                for (std::size_t j = entries.size() - 1; j >= 1; --j) {
                    if (translator->merge(entries[j - 1].state, entries[j].state))
                        entries.erase(entries.begin() + std::ptrdiff_t(j - 1));
                }
            }
        }
        for (const Entry& entry : entries) {
            switch (entry.kind) {
            case InfoKind: map->remoteStateInfo(itemPath, entry.state); break;
            case ReplaceKind: map->remoteStateReplace(itemPath, entry.state); break;
            case ModifyKind: map->remoteStateModify(itemPath, entry.state); break;
            default: break;
            }
        }
    }
}
