#pragma once
#include <QSharedData>
#include <QSharedDataPointer>
#include <QVector>

namespace Pellor {

/** The table behind IdGenerator: taken and free identifiers as two doubly
    linked lists threaded through one array; entry 0 is the "none" sentinel. */
class IdGeneratorPrivate : public QSharedData
{
public:
    struct Id
    {
        int next = 0;
        int prev = 0;
        bool isFree = false;
    };

    explicit IdGeneratorPrivate(int limit);

    int limit;
    int freeHead = 0;
    int freeTail = 0;
    int usedHead = 0;
    int usedTail = 0;
    int freeCount = 0;
    QVector<Id> ids;
};

/**
    Hands out small positive identifiers, takes them back and reuses them, in
    constant time; optionally up to a limit. 0 means "none".

    An implicitly shared value: copies share the table until one of them
    changes. The most recently freed identifier comes back first.
*/
class IdGenerator
{
public:
    /** An empty generator; limit is the highest identifier take() may hand
        out, -1 for none. */
    explicit IdGenerator(int limit = -1);

    /** A free identifier, or 0 when the limit is reached. */
    int take();
    /** Gives a taken identifier back. Freeing one that is not taken is
        refused with a logged line. */
    void free(int id);
    /** Takes exactly id (the limit does not apply); refused with a logged line
        when id is taken already or not positive. */
    void reserve(int id);

    /** Whether id is not taken; true beyond the table. */
    bool isFree(int id) const;
    /** The number of taken identifiers. */
    int count() const;
    bool isEmpty() const { return count() == 0; }
    int limit() const { return d->limit; }

private:
    friend class IdGeneratorIterator;

    void _grow(int newSize);

    QSharedDataPointer<IdGeneratorPrivate> d;
};

/**
    Walks the taken identifiers in the order they were taken. The generator
    must not change, nor go away, while an iterator walks it.
*/
class IdGeneratorIterator
{
public:
    explicit IdGeneratorIterator(const IdGenerator& generator);

    bool hasNext() const { return m_position != 0; }
    /** The identifier at the position; moves on to the next taken one. */
    int next();

private:
    const IdGeneratorPrivate* m_data;
    int m_position;
};

} // namespace Pellor
