#include "library/items/MediaItemComparator.h"
#include "library/items/MediaItem.h"
#include <QStringList>
#include <functional>

namespace {
int countNumbers(const QString& text, int from)
{
    int n = 0;
    while (from + n < text.size() && text.at(from + n).isNumber())
        ++n;
    return n;
}

// A run of number characters as a decimal number; 0 when it does not read or fit.
int runValue(const QString& text, int from, int length)
{
    // Sorting compares the same runs over and over: plain ASCII digits that cannot overflow are
    // read here; anything else reads as QString does it.
    if (length <= 9) {
        int value = 0;
        const QChar* digits = text.constData() + from;
        int n = 0;
        for (; n < length; ++n) {
            const ushort c = digits[n].unicode();
            if (c < '0' || c > '9')
                break;
            value = value * 10 + (c - '0');
        }
        if (n == length)
            return value;
    }
    bool ok = false;
    const int value = text.midRef(from, length).toInt(&ok, 10);
    return ok ? value : 0;
}

// Plain code-unit comparison of a from pa with b from pb.
int compareRest(const QString& a, int pa, const QString& b, int pb)
{
    const int la = a.size() - pa;
    const int lb = b.size() - pb;
    const int n = qMin(la, lb);
    for (int k = 0; k < n; ++k) {
        const int d = int(a.at(pa + k).unicode()) - int(b.at(pb + k).unicode());
        if (d != 0)
            return d;
    }
    return la - lb;
}

// Reads one part of a time; a failed reading stores 0.
bool readPart(const QString& part, int& out)
{
    bool ok = false;
    out = part.toInt(&ok, 10);
    return ok;
}
} // namespace

int smartCompare(const QString& a, const QString& b)
{
    // Each round consumes a common prefix and one number on each side: a loop, so
    // that a text of many numbers cannot exhaust the stack.
    int pa = 0;
    int pb = 0;
    for (;;) {
        int i = 0;
        while (pa + i < a.size() && pb + i < b.size() && a.at(pa + i) == b.at(pb + i))
            ++i;
        // The number may begin inside the common prefix: the 1 of a12 and a13.
        int runStart = i;
        while (runStart > 0 && a.at(pa + runStart - 1).isNumber())
            --runStart;
        const int j = countNumbers(a, pa + i);
        const int l = countNumbers(b, pb + i);
        if (j == 0 || l == 0)
            return compareRest(a, pa + i, b, pb + i);
        const int numberA = runValue(a, pa + runStart, i + j - runStart);
        const int numberB = runValue(b, pb + runStart, i + l - runStart);
        if (numberA != numberB)
            return numberA < numberB ? -1 : 1;
        pa += i + j;
        pb += i + l;
    }
}

bool parseTime(const QString& text, int& hours, int& minutes, int& seconds)
{
    const QStringList parts = text.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    switch (parts.size()) {
    case 0: hours = minutes = seconds = 0; return true;
    case 2: hours = 0; return readPart(parts.at(0), minutes) && readPart(parts.at(1), seconds);
    case 3: return readPart(parts.at(0), hours) && readPart(parts.at(1), minutes) && readPart(parts.at(2), seconds);
    default: return false;
    }
}

int timeCompare(const QString& a, const QString& b)
{
    int ha = 0, ma = 0, sa = 0;
    int hb = 0, mb = 0, sb = 0;
    if (!parseTime(a, ha, ma, sa) || !parseTime(b, hb, mb, sb))
        return compareRest(a, 0, b, 0);
    if (ha != hb)
        return ha < hb ? -1 : 1;
    if (ma != mb)
        return ma < mb ? -1 : 1;
    if (sa != sb)
        return sa < sb ? -1 : 1;
    return 0;
}

MediaItemComparator::MediaItemComparator(int column, Qt::SortOrder order)
    : m_column(column)
    , m_order(order)
{
}

bool MediaItemComparator::less(const MediaItem* first, const MediaItem* second) const
{
    return less(first ? first->data(m_column).toString() : QString(), first,
                second ? second->data(m_column).toString() : QString(), second);
}

bool MediaItemComparator::less(const QString& a, const MediaItem* first, const QString& b,
                               const MediaItem* second) const
{
    const int result = m_column == MediaItem::LengthColumn ? timeCompare(a, b) : smartCompare(a, b);
    if (result != 0)
        return result < 0;
    // Equal texts: a fixed order by identity, so two different rows never compare equal.
    return std::less<const MediaItem*>()(first, second);
}

bool MediaItemComparator::operator()(const QSharedPointer<MediaItem>& first,
                                     const QSharedPointer<MediaItem>& second) const
{
    // The ascending order swaps the operands rather than negating less: a negation
    // would hold for a row against itself, which is no strict weak order.
    if (m_order == Qt::DescendingOrder)
        return less(first.data(), second.data());
    return less(second.data(), first.data());
}

bool MediaItemComparator::operator()(const QString& firstText, const MediaItem* first, const QString& secondText,
                                     const MediaItem* second) const
{
    if (m_order == Qt::DescendingOrder)
        return less(firstText, first, secondText, second);
    return less(secondText, second, firstText, first);
}
