#pragma once

/**
    The face through which controllers read and set a time value; obtained
    by dynamic_cast from a property's translator.
*/
class ExternalTimeControllerTranslator
{
public:
    virtual ~ExternalTimeControllerTranslator() = default;

    /** Reads the time into the four fields. */
    virtual void getTime(int* hours, int* minutes, int* seconds, int* frames) = 0;
    /** Sets the time. */
    virtual void setTime(int hours, int minutes, int seconds, int frames) = 0;
    /** Whether the time display is flashing. */
    virtual bool flashing() = 0;
    /** Starts or stops the flashing. */
    virtual void setFlashing(bool flashing) = 0;
};
