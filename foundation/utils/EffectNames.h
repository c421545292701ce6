#pragma once
// The two-way table between effect types and their names, filled on first use.
#include <QByteArray>
#include <QString>

/** Identifies an effect unit: 1..15 name the predefined effects, 0 is no effect. */
typedef int EffectType;

/** The registered name of type (a null string for 0); an empty string for types outside the table. Any thread but the audio thread (takes the table's lock). */
QString pellorNameForEffectType(EffectType type);

/** The type registered under name (exact, case-sensitive); 0 when none. Any thread but the audio thread (takes the table's lock). */
EffectType pellorEffectTypeForName(const QString& name);

/** Fills the table with the predefined effects unless it is filled already; the caller holds the table's lock. */
void registerPredefinedEffects();

/** Registers name for type; the caller holds the table's lock. */
void _registerEffectType(EffectType type, const QByteArray& name);
