#pragma once
// Version texts of state files ("1.0.0") and the rules that drop values read
// from a file of another version than its reader expects.
#include <QString>

#include <vector>

class QDomElement;
class State;

/** The components of a version text split at "."; a component that is not a number counts 0. */
std::vector<int> versionFromString(const QString& text);

/** 1 when a is lower than b, -1 when a is higher, 0 when equal; missing components count 0. */
int compareVersion(const QString& a, const QString& b);

/** True when a is a higher version than b. */
bool versionGreaterThan(const QString& a, const QString& b);

/**
    Applies the migrations to one value read from a state file of version
    fileVersion for the property at path, when its reader expects
    expectedVersion: a value the rules drop becomes the unset State. Returns
    true when the value stands.
*/
bool applyVersionRules(State& value, const QString& path, const QString& fileVersion, const QString& expectedVersion);

/**
    The strict acceptance test of a state file: its root must be "StateXML"
    with a "rev" equal, as text, to expectedVersion. A refused file is reported
    in three debug lines (file name, file version, application version).
*/
bool acceptsStateFileVersion(const QDomElement& root, const QString& expectedVersion, const QString& fileName);
