#pragma once
#include "foundation/translators/Translator.h"

/**
    The typed view of a type-8 value: a round-trip probe.

    ping() sends a change stamped with the millisecond clock; applying it
    records how long it took to arrive (toTime) and when it was applied; the
    translator's notification then completes how long the way back took
    (fromTime). All arithmetic is 32-bit two's complement on the low 32 bits
    of PTUtils::getCurrentTime().
*/
class PingTranslator : public Translator
{
    Q_OBJECT
    Q_PROPERTY(int toTime READ toTime NOTIFY timeChanged)
    Q_PROPERTY(int fromTime READ fromTime NOTIFY timeChanged)

public:
    /** Type code of the values this class reads. */
    static constexpr int TypeCode = 8;
    /** Type code of the ping change message. */
    static constexpr int PingChange = 1102;
    /** Payload size of a type-8 value. */
    static constexpr int PayloadSize = 8;

    /** Binds the translator to property. */
    explicit PingTranslator(Property* property);
    ~PingTranslator() override;

    /** A probe that has not been sent: both spans 0. */
    static State createInitialState();
    /** Why state cannot be read as a type-8 value, or null when it can: its payload must hold the
        two time stamps. Asked before a value read from a file is applied. */
    static const char* layoutProblem(const State& state);

    /** Applies a ping: toTime = now - sent, fromTime = -now (completed on notification). */
    State modifyState(State current, const State& change) override;
    /** Completes fromTime of an applied ping, then emits timeChanged(). */
    void onStateChanged() override;

    /** Sends a ping stamped with the clock now. */
    Q_INVOKABLE void ping();
    /** Milliseconds from ping() until the change was applied. */
    int toTime();
    /** Milliseconds from applying the change until the translator heard of it. */
    int fromTime();

signals:
    /** A ping was applied or completed. */
    void timeChanged();

private:
    /** The current State when it holds both fields; logs one line otherwise. */
    bool currentPayload(State& out, const char* where) const;
};
