/*
 * Maps effect types to names and back through two containers guarded by one mutex. Both lookups
 * take the lock, fill the containers if they are still empty, and then read. The two registering
 * functions take no lock themselves, because the non-recursive mutex is already held when a lookup
 * calls them.
 */
#include "foundation/utils/EffectNames.h"

#include "foundation/base/FoundationLog.h"

#include <QDebug>
#include <QMap>
#include <mutex>
#include <QVector>

namespace {

constexpr int EffectTypeCount = 16;

std::mutex gEffectNameLock;
QVector<QString> gNameForEffectType;
QMap<QString, EffectType> gEffectTypeForName;

} // namespace

void _registerEffectType(EffectType type, const QByteArray& name)
{
    if (type < 0 || type >= gNameForEffectType.size()) {
        qCWarning(lcFoundation) << Q_FUNC_INFO << "Effect type outside the table:" << type;
        return;
    }
    const int end = name.indexOf('\0');
    const QByteArray text = end < 0 ? name : name.left(end);
    gNameForEffectType[type] = QString::fromLatin1(text);
    gEffectTypeForName.insert(QString::fromLatin1(text), type);
}

void registerPredefinedEffects()
{
    // A non-empty table marks the filling as done. The resize must come before the registrations,
    // which reject types beyond the table's size.
    if (!gNameForEffectType.isEmpty())
        return;
    gNameForEffectType.resize(EffectTypeCount);
    static const char* const names[] = {"Reverb", "Flanger",  "Delay",     "Dual-Filter", "Distortion",
                                        "Phaser", "Strobe",   "Brake",     "Reverse",     "Beat-Reverse",
                                        "Repeat", "Re-Order", "Resonator", "Compressor",  "Feedback"};
    // Type 0 is skipped and keeps its null name; type 1 takes names[0] and type 15 names[14].
    for (int type = 1; type < EffectTypeCount; ++type)
        _registerEffectType(type, QByteArray(names[type - 1]));
}

QString pellorNameForEffectType(EffectType type)
{
    // The cast turns a negative type into a huge value, so one comparison rejects both ends.
    if (static_cast<unsigned>(type) >= unsigned(EffectTypeCount))
        return QStringLiteral("");
    // Written, not read: the first lookup of either kind fills the table.
    std::lock_guard<std::mutex> lock(gEffectNameLock);
    registerPredefinedEffects();
    return gNameForEffectType.at(type);
}

EffectType pellorEffectTypeForName(const QString& name)
{
    std::lock_guard<std::mutex> lock(gEffectNameLock);
    registerPredefinedEffects();
    return gEffectTypeForName.value(name, 0);
}
