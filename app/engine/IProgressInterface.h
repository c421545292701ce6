#pragma once
// What start-up reports its progress through: the splash screen implements it.
#include <QString>

/**
    Start-up progress, from 0 to 1, with the step's text. Main thread only; an
    implementation may run the event loop inside a call so that it repaints.
*/
class IProgressInterface
{
public:
    virtual ~IProgressInterface() = default;

    virtual void setStatusMsg(const QString& message) = 0;
    virtual void setProgress(float value) = 0;
    virtual void setProgress(float value, const QString& message) = 0;
};
