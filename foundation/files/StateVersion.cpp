/*
 * Parses dotted version texts, compares them, and decides which saved values survive a change of
 * version. Comparison is numeric, component by component, and applyVersionRules() builds its
 * migrations on it. acceptsStateFileVersion() is stricter and compares the raw text instead, so
 * "1.0" is refused where "1.0.0" is expected, though compareVersion() calls them equal.
 */
#include "foundation/files/StateVersion.h"

#include "foundation/state/State.h"
#include "foundation/base/FoundationLog.h"

#include <QDebug>
#include <QDomElement>
#include <QStringList>

#include <algorithm>

std::vector<int> versionFromString(const QString& text)
{
    std::vector<int> components;
    // Empty parts are kept so that later components hold their position: "1..2" gives 1, 0, 2.
    const QStringList parts = text.split(QLatin1Char('.'), Qt::KeepEmptyParts, Qt::CaseSensitive);
    components.reserve(size_t(parts.size()));
    for (const QString& part : parts)
        components.push_back(part.toInt(nullptr, 10)); // 0 when it is not a number
    return components;
}

// The sign is the reverse of the usual convention: 1 means a is the older one. "1.9" against
// "1.10" compares 9 with 10 and gives 1; "1.0" is padded to 1, 0, 0 and so equals "1.0.0".
int compareVersion(const QString& a, const QString& b)
{
    std::vector<int> va = versionFromString(a);
    std::vector<int> vb = versionFromString(b);
    const size_t length = std::max(va.size(), vb.size());
    va.resize(length, 0);
    vb.resize(length, 0);
    for (size_t i = 0; i < length; ++i) {
        if (va[i] != vb[i])
            return va[i] < vb[i] ? 1 : -1;
    }
    return 0;
}

bool versionGreaterThan(const QString& a, const QString& b)
{
    return compareVersion(a, b) < 0;
}

bool applyVersionRules(State& value, const QString& path, const QString& fileVersion, const QString& expectedVersion)
{
    if (compareVersion(fileVersion, expectedVersion) == 0)
        return true;

    // The rules run on a working copy, because a later rule must see the version an earlier one
    // migrated to. A 2.0.0 file read where 2.1.0 is expected ends up equal and passes the final
    // test.
    QString version = fileVersion;
    bool drop = false;
    // Files before 1.0.2 stored an MP3 quality level of another meaning.
    if (compareVersion(version, QStringLiteral("1.0.2")) == 1 && path.contains(QLatin1String("QualityLevelMp3")))
        drop = true;
    // 2.0.0 stored the double-instance targets as a string list; 2.0.0 reads as 2.1.0 from here on.
    if (compareVersion(version, QStringLiteral("2.0.0")) == 0) {
        if (path.contains(QLatin1String("DoubleInstanceTarget")) && value.type() == 4)
            drop = true;
        version = QStringLiteral("2.1.0");
    }
    // Values from a newer program may mean something this one does not know.
    if (compareVersion(version, expectedVersion) == -1)
        drop = true;

    // The caller's value is overwritten, so the old payload is gone once false is returned.
    if (drop)
        value = State();
    return !drop;
}

bool acceptsStateFileVersion(const QDomElement& root, const QString& expectedVersion, const QString& fileName)
{
    // A missing "rev" reads as empty text. A wrong root tag is logged with the same mismatch
    // message.
    const QString rev = root.attribute(QStringLiteral("rev"));
    if (root.tagName() == QLatin1String("StateXML") && rev == expectedVersion)
        return true;
    qCDebug(lcFoundation).nospace() << Q_FUNC_INFO
                                    << " StateSerializer denied the File due to version mismatch. FileName: "
                                    << fileName;
    qCDebug(lcFoundation).nospace() << Q_FUNC_INFO << " File Version: " << rev;
    qCDebug(lcFoundation).nospace() << Q_FUNC_INFO << " Application Version: " << expectedVersion;
    return false;
}
