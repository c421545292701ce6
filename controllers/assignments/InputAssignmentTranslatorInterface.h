#pragma once
#include <QObject>
#include <QString>

/**
    What the input-assignment base needs of the translator of any input
    assignment, MIDI or key: the destination range, whether the destination
    goes back to its default when the assignment lets go of it, and the
    destination path.
*/
class InputAssignmentTranslatorInterface
{
public:
    virtual ~InputAssignmentTranslatorInterface() {}

    virtual void setRangeMin(float value) = 0;
    virtual float rangeMin() const = 0;
    virtual void setRangeMax(float value) = 0;
    virtual float rangeMax() const = 0;
    virtual void setResetOnDeckSwitch(bool on) = 0;
    virtual bool resetOnDeckSwitch() const = 0;
    virtual QString path() const = 0;
    virtual void setPath(const QString& path) = 0;
};

#define InputAssignmentTranslatorInterface_iid "InputAssignmentTranslatorInterface"
Q_DECLARE_INTERFACE(InputAssignmentTranslatorInterface, InputAssignmentTranslatorInterface_iid)
