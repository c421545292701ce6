/*
 * Hands out identifiers that are indices into one array, whose entries also carry the links of two
 * lists, one of free and one of taken identifiers. Taking moves an entry to the tail of the taken
 * list, and freeing moves it to the head of the free list, so neither has to search. Each
 * identifier above 0 is in exactly one list, and isFree and freeCount must change together with
 * the links. The iterator follows the taken list directly in the table.
 */
#include "foundation/utils/IdGenerator.h"

#include "foundation/base/FoundationLog.h"

#include <QtDebug>

#include <algorithm>
#include <limits>

namespace Pellor {

namespace {

constexpr int kGrowth = 1024;

/** Unlinks id from the list [head, tail]. */
void unlink(QVector<IdGeneratorPrivate::Id>& ids, int& head, int& tail, int id)
{
    // This first non-const access detaches the vector if a copy shares it, so the reference stays
    // valid through the later ids[] accesses.
    IdGeneratorPrivate::Id& entry = ids[id];
    if (entry.prev != 0)
        ids[entry.prev].next = entry.next;
    else
        head = entry.next;
    if (entry.next != 0)
        ids[entry.next].prev = entry.prev;
    else
        tail = entry.prev;
    entry.next = 0;
    entry.prev = 0;
}

/** Appends id at the tail of the list [head, tail]. */
void append(QVector<IdGeneratorPrivate::Id>& ids, int& head, int& tail, int id)
{
    IdGeneratorPrivate::Id& entry = ids[id];
    entry.prev = tail;
    entry.next = 0;
    if (tail != 0)
        ids[tail].next = id;
    else
        head = id;
    tail = id;
}

/** Pushes id at the head of the list [head, tail]. */
void prepend(QVector<IdGeneratorPrivate::Id>& ids, int& head, int& tail, int id)
{
    IdGeneratorPrivate::Id& entry = ids[id];
    entry.prev = 0;
    entry.next = head;
    if (head != 0)
        ids[head].prev = id;
    else
        tail = id;
    head = id;
}

} // namespace

IdGeneratorPrivate::IdGeneratorPrivate(int limit_)
    : limit(limit_ < 0 ? -1 : limit_)
{
    // One entry more than the identifiers, for the sentinel: limit 5 reserves 6 entries, while no
    // limit or one of 1023 and above reserves 1024.
    ids.reserve(limit < 0 ? kGrowth : std::min(limit, kGrowth - 1) + 1);
    ids.append(Id());
}

IdGenerator::IdGenerator(int limit)
    : d(new IdGeneratorPrivate(limit))
{
}

void IdGenerator::_grow(int newSize)
{
    // Capacity in steps, so that appending one identifier stays constant time
    // on average and the table of a limited generator never outgrows it.
    if (newSize > d->ids.capacity()) {
        int capacity = d->ids.capacity();
        while (capacity < newSize) {
            // Added in 64 bits so that the step cannot overflow. With capacity 1024 and limit
            // 1500, a request for 1025 entries gives 2048, which the limit then lowers to 1501.
            const long long next = (long long)capacity + kGrowth;
            capacity = int(std::min<long long>(next, std::numeric_limits<int>::max()));
            if (d->limit >= 0 && newSize <= d->limit + 1)
                capacity = std::min(capacity, d->limit + 1);
            capacity = std::max(capacity, newSize);
        }
        d->ids.reserve(capacity);
    }
    d->ids.resize(newSize);
}

int IdGenerator::take()
{
    int id = 0;
    // Freed identifiers are used up before the table grows. A new identifier is the old table
    // size, so the first one is 1, right behind the sentinel.
    if (d->freeCount > 0) {
        id = d->freeHead;
        --d->freeCount;
        unlink(d->ids, d->freeHead, d->freeTail, id);
    } else {
        const int size = d->ids.size();
        if (d->limit >= 0 && size >= d->limit + 1)
            return 0;
        if (size == std::numeric_limits<int>::max())
            return 0;
        id = size;
        _grow(size + 1);
    }
    d->ids[id].isFree = false;
    append(d->ids, d->usedHead, d->usedTail, id);
    return id;
}

void IdGenerator::free(int id)
{
    if (id <= 0 || id >= d->ids.size() || d->ids.at(id).isFree) {
        qCDebug(lcFoundation) << Q_FUNC_INFO << "Not a taken identifier:" << id;
        return;
    }
    unlink(d->ids, d->usedHead, d->usedTail, id);
    d->ids[id].isFree = true;
    prepend(d->ids, d->freeHead, d->freeTail, id);
    ++d->freeCount;
}

void IdGenerator::reserve(int id)
{
    if (id <= 0 || id == std::numeric_limits<int>::max()) {
        qCDebug(lcFoundation) << Q_FUNC_INFO << "Not a valid identifier:" << id;
        return;
    }
    const int size = d->ids.size();
    if (id < size) {
        if (!d->ids.at(id).isFree) {
            qCDebug(lcFoundation) << Q_FUNC_INFO << "Identifier already taken:" << id;
            return;
        }
        --d->freeCount;
        unlink(d->ids, d->freeHead, d->freeTail, id);
    } else {
        // Identifiers skipped by the jump become free ones. With 1 and 2 taken the size is 3;
        // reserve(6) grows it to 7, puts 3, 4 and 5 in the free list and adds 6 - 3 = 3 to
        // freeCount.
        _grow(id + 1);
        for (int gap = size; gap < id; ++gap) {
            d->ids[gap].isFree = true;
            append(d->ids, d->freeHead, d->freeTail, gap);
        }
        d->freeCount += id - size;
    }
    d->ids[id].isFree = false;
    append(d->ids, d->usedHead, d->usedTail, id);
}

bool IdGenerator::isFree(int id) const
{
    if (id < 0) {
        qCDebug(lcFoundation) << Q_FUNC_INFO << "Negative identifier:" << id;
        return false;
    }
    return id >= d->ids.size() || d->ids.at(id).isFree;
}

int IdGenerator::count() const
{
    // The 1 is the sentinel: 7 entries with 3 free leave 3 taken.
    return d->ids.size() - d->freeCount - 1;
}

// constData() does not detach, so the walk reads the generator's own table and holds no reference
// that would keep it alive.
IdGeneratorIterator::IdGeneratorIterator(const IdGenerator& generator)
    : m_data(generator.d.constData())
    , m_position(m_data->usedHead)
{
}

int IdGeneratorIterator::next()
{
    const int id = m_position;
    if (id != 0)
        m_position = m_data->ids.at(id).next;
    return id;
}

} // namespace Pellor
