#pragma once
#include <QObject>
#include <QString>

/**
    What the output-assignment base needs of its record translator: the
    source path and the deck-switch mode of the common block.
*/
class OutputAssignmentTranslatorInterface
{
public:
    virtual ~OutputAssignmentTranslatorInterface() {}

    virtual QString path() const = 0;
    virtual void setPath(const QString& path) = 0;
    virtual int autoDeckSwitch() const = 0;
    virtual void setAutoDeckSwitch(int side) = 0;
};

#define OutputAssignmentTranslatorInterface_iid "OutputAssignmentTranslatorInterface"
Q_DECLARE_INTERFACE(OutputAssignmentTranslatorInterface, OutputAssignmentTranslatorInterface_iid)
