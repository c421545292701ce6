// The time translator (HH:MM:SS:FF texts, enabled and flashing flags) and
// the time-code position and length translators (bar-beat texts).
#include "tests/common/LogCapture.h"
#include "foundation/translators/TimeCodeLengthTranslator.h"
#include "foundation/translators/TimeCodeTranslator.h"
#include "foundation/translators/TimeTranslator.h"
#include "tests/foundation/support/TranslatorFixture.h"

namespace TimeTranslatorTest_cpp {

using namespace translatortest;

// The clock of this fixture starts with all six bytes zero, so it is disabled and shows an empty
// text until setTime() or setEnabled(true) is called.
class TimeTest : public TranslatorFixture
{
protected:
    TimeTranslator* clock(Property** property = nullptr)
    {
        return make<TimeTranslator>(TimeTranslator::createInitialState(true), property);
    }
};

// The three fields are signed and little-endian, in the order bar, beat, tick, 12 bytes in all.
// Positions and lengths share this payload and differ only in the state type.
QByteArray timeCodePayload(std::int32_t bar, std::int32_t beat, std::int32_t tick)
{
    return le(bar) + le(beat) + le(tick);
}

TEST(TimeLayout, InitialStateAndMessages)
{
    for (bool enabled : {true, false}) {
        const State state = TimeTranslator::createInitialState(enabled);
        EXPECT_EQ(state.type(), 11);
        EXPECT_EQ(bytesOf(state), QByteArray(6, '\0'));
    }
    // The three change messages carry only what they alter: four bytes for a time, one byte for
    // each flag. They are not full states.
    const State set = TUtils::makesetTime(1, 2, 3, 4);
    EXPECT_EQ(set.type(), 1030);
    EXPECT_EQ(bytesOf(set), QByteArray("\1\2\3\4", 4));
    EXPECT_EQ(TUtils::makeFlashing(true).type(), 1031);
    EXPECT_EQ(bytesOf(TUtils::makeFlashing(true)), QByteArray("\1", 1));
    EXPECT_EQ(TUtils::makeEnabled(false).type(), 1032);
    EXPECT_EQ(bytesOf(TUtils::makeEnabled(false)), QByteArray("\0", 1));
}

TEST_F(TimeTest, TextsOfTimes)
{
    struct Case
    {
        int hours, minutes, seconds, frames;
        const char* text;
        const char* shortText;
        QByteArray bytes;
    };
    // The payload is hours, minutes, seconds, frames, flashing, enabled, one byte each. The last
    // byte is 1 in every row because setTime() also enables the clock. The short text is the first
    // eight characters of the full one, so three-digit hours cut into the seconds: "123:04:05:06"
    // gives "123:04:0". Nothing is limited to clock ranges; 300 is stored as 300 - 256 = 44 and -1
    // as 255.
    const Case cases[] = {
        {0, 0, 0, 0, "00:00:00:00", "00:00:00", QByteArray("\0\0\0\0\0\1", 6)},
        {1, 2, 3, 4, "01:02:03:04", "01:02:03", QByteArray("\1\2\3\4\0\1", 6)},
        {12, 59, 10, 74, "12:59:10:74", "12:59:10", QByteArray("\x0c\x3b\x0a\x4a\0\1", 6)},
        {123, 4, 5, 6, "123:04:05:06", "123:04:0", QByteArray("\x7b\4\5\6\0\1", 6)},
        {300, 256, 9, -1, "44:00:09:255", "44:00:09", QByteArray("\x2c\0\x09\xff\0\1", 6)}, // low 8 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Property* property = nullptr;
        TimeTranslator* t = clock(&property);
        EXPECT_TRUE(t->getText().isEmpty()); // not enabled until the first setTime
        t->setTime(c.hours, c.minutes, c.seconds, c.frames);
        EXPECT_EQ(bytesOf(property->state()), c.bytes);
        EXPECT_EQ(t->getText(), c.text);
        EXPECT_EQ(t->getShortText(), c.shortText);
        // Fields read back lie between 0 and 255, so a -1 that is left over would show a value
        // that was never written.
        int h = -1, m = -1, s = -1, f = -1;
        t->getTime(&h, &m, &s, &f);
        EXPECT_EQ(h, c.hours & 0xff);
        EXPECT_EQ(m, c.minutes & 0xff);
        EXPECT_EQ(s, c.seconds & 0xff);
        EXPECT_EQ(f, c.frames & 0xff);
    }
}

TEST_F(TimeTest, EnabledAndFlashingFlags)
{
    Property* property = nullptr;
    TimeTranslator* t = clock(&property);
    EXPECT_FALSE(t->enabled());
    t->setEnabled(true);
    EXPECT_EQ(t->getText(), "00:00:00:00");
    t->setTime(1, 2, 3, 4);
    t->setEnabled(false);
    EXPECT_TRUE(t->getText().isEmpty());
    EXPECT_TRUE(t->getShortText().isEmpty());
    // Disabling clears only the last byte. The time stays stored, which is why enabling again
    // brings back the old text without another setTime().
    EXPECT_EQ(bytesOf(property->state()), QByteArray("\1\2\3\4\0\0", 6)); // fields kept
    t->setEnabled(true);
    EXPECT_EQ(t->getText(), "01:02:03:04");

    t->setFlashing(true);
    EXPECT_TRUE(t->flashing());
    EXPECT_EQ(bytesOf(property->state()), QByteArray("\1\2\3\4\1\1", 6));
    EXPECT_TRUE(qmlWrite(t, "flashing", false));
    EXPECT_FALSE(qmlRead(t, "flashing").toBool());
    // Both text properties accept a write but ignore the value, as the two reads below show; the
    // time changes only through setTime().
    EXPECT_TRUE(qmlWrite(t, "string", "05:00:00:00"));
    EXPECT_TRUE(qmlWrite(t, "shortString", "05:00:00"));
    EXPECT_EQ(qmlRead(t, "string").toString(), "01:02:03:04");
    EXPECT_EQ(qmlRead(t, "shortString").toString(), "01:02:03");
}

TEST_F(TimeTest, ControllerFaceAndSignals)
{
    TimeTranslator* t = clock();
    // The same object is also reached through the controller interface, and calls made there must
    // end up in the same state.
    ExternalTimeControllerTranslator* controller = dynamic_cast<ExternalTimeControllerTranslator*>(t);
    ASSERT_NE(controller, nullptr);
    SignalLog emitted;
    emitted.watch(t, &TimeTranslator::timeChanged, "time");
    emitted.watch(t, &TimeTranslator::flashingChanged, "flashing");
    emitted.watch(t, &Translator::stateChanged, "state");
    controller->setTime(0, 3, 25, 12);
    controller->setFlashing(true);
    int h = -1, m = -1, s = -1, f = -1;
    controller->getTime(&h, &m, &s, &f);
    EXPECT_EQ(QString("%1 %2 %3 %4").arg(h).arg(m).arg(s).arg(f), "0 3 25 12");
    EXPECT_TRUE(controller->flashing());
    // Each change emits all three signals in this order, whichever field it touched, so a receiver
    // cannot tell from the signal alone what is new.
    EXPECT_EQ(emitted.names, (QStringList {"time", "flashing", "state", "time", "flashing", "state"}));

    const State current = TimeTranslator::createInitialState(true);
    // The codes 1029 and 1033 lie just outside the handled range 1030 to 1032. For a change it
    // does not handle, this translator returns the very same buffer, unlike the ping translator,
    // which returns a copy.
    for (int code : {1029, 1033, 1001}) {
        const State same = t->modifyState(current, State(code, 4));
        EXPECT_EQ(same.data(), current.data()) << code;
    }
}

TEST_F(TimeTest, DamagedAndWrongTypeTimes)
{
    FatalErrorsRefused refused;
    Property* property = nullptr;
    // Three of the six bytes are present. The hours could be read from them, but a short value is
    // refused as a whole.
    TimeTranslator* t = make<TimeTranslator>(stateOf(11, QByteArray("\1\2\3", 3)), &property);
    {
        LogCapture log;
        int h = -1;
        t->getTime(&h, nullptr, nullptr, nullptr);
        // A refused read leaves the output argument as it was, so callers have to initialise it.
        EXPECT_EQ(h, -1);
        EXPECT_FALSE(t->flashing());
        EXPECT_FALSE(t->enabled());
        EXPECT_TRUE(t->getText().isEmpty());
        // getTime(), flashing(), enabled() and getText() log one line each.
        EXPECT_EQ(log.count(ShortValue), 4);
        t->setTime(1, 1, 1, 1); // refused when it is applied
        EXPECT_EQ(bytesOf(property->state()), QByteArray("\1\2\3", 3));
        EXPECT_EQ(log.count(ShortValue), 5);
        const State current = TimeTranslator::createInitialState(true);
        // Here the message is the short one: a time change needs four bytes and this has three, so
        // the current state comes back untouched.
        EXPECT_EQ(t->modifyState(current, State(1030, 3)).data(), current.data());
    }

    // The reference keeps the translator usable after the property below has moved on to a text
    // value.
    zem::refptr<TimeTranslator> orphan = clock(&property);
    orphan->setTime(1, 2, 3, 4);
    // Seven bytes are more than a time needs, so a length check alone would accept this value; it
    // is the type check that has to reject it.
    property->replace(State(7, 7, "abcdef"), false);
    LogCapture log;
    int h = -1;
    orphan->getTime(&h, nullptr, nullptr, nullptr);
    EXPECT_EQ(h, -1);
    EXPECT_FALSE(orphan->flashing());
    EXPECT_TRUE(orphan->getText().isEmpty());
    EXPECT_EQ(log.count("Translator::checkState(): Wrong type"), 3);
}

TEST(TimeCodeLayout, PositionsAndLengths)
{
    TimeCode time;
    time.bar = 3;
    time.beat = -1;
    time.tick = 959;
    // A complete TimeCode is stored as given, without carrying, so the beat of -1 survives.
    // Carrying belongs to the overload that takes bars, beats and ticks.
    const State position = TimeCodeTranslator::createInitialState(time);
    EXPECT_EQ(position.type(), 20);
    EXPECT_EQ(bytesOf(position), timeCodePayload(3, -1, 959));
    const State length = TimeCodeLengthTranslator::createInitialState(time);
    EXPECT_EQ(length.type(), 21);
    EXPECT_EQ(bytesOf(length), timeCodePayload(3, -1, 959));
}

TEST(TimeCodeLayout, CarryingTicksAndBeats)
{
    struct Case
    {
        int bars;
        int beats;
        int ticks;
        QByteArray result;
    };
    // A beat has 960 ticks and a bar four beats. For 5 beats and 1000 ticks, one beat is carried
    // and 40 ticks remain; the 6 beats then make 1 bar and 2 beats. Division rounds toward zero,
    // so the remainder keeps its sign: -1000 ticks become -1 beat and -40 ticks, and -5 beats
    // become -1 bar and -1 beat.
    const Case cases[] = {
        {0, 5, 1000, timeCodePayload(1, 2, 40)}, {0, 0, -1000, timeCodePayload(0, -1, -40)},
        {2, 3, 960, timeCodePayload(3, 0, 0)},   {0, 0, 959, timeCodePayload(0, 0, 959)},
        {1, 8, 0, timeCodePayload(3, 0, 0)},     {0, -5, 0, timeCodePayload(-1, -1, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bars << " " << c.beats << " " << c.ticks);
        // The beats and ticks are passed as unsigned, so a negative case arrives as a wrapped
        // value and must be taken as signed again before the carry.
        const State position = TimeCodeTranslator::createInitialState(c.bars, unsigned(c.beats), unsigned(c.ticks));
        EXPECT_EQ(position.type(), 20);
        EXPECT_EQ(bytesOf(position), c.result);
        const State length = TimeCodeLengthTranslator::createInitialState(c.bars, unsigned(c.beats), unsigned(c.ticks));
        EXPECT_EQ(length.type(), 21);
        EXPECT_EQ(bytesOf(length), c.result);
    }
}

TEST_F(TimeTest, BarBeatTexts)
{
    struct Case
    {
        int bar, beat, tick;
        const char* position;
        const char* length;
        const char* tickText;
    };
    // Positions count bars and beats from 1, lengths from 0, and ticks are shown as stored in
    // both. Ticks are filled with zeros to three characters: 5 gives "005" and -5 gives "0-5".
    // Longer values are neither cut nor carried, so 1234 stays 1234.
    const Case cases[] = {
        {0, 0, 5, "1| 1| 005", "0| 0| 005", "005"},    {12, 3, 40, "13| 4| 040", "12| 3| 040", "040"},
        {7, 2, 959, "8| 3| 959", "7| 2| 959", "959"},  {0, 0, 1234, "1| 1| 1234", "0| 0| 1234", "1234"},
        {0, -1, -5, "1| 0| 0-5", "0| -1| 0-5", "0-5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        TimeCode time;
        time.bar = c.bar;
        time.beat = c.beat;
        time.tick = c.tick;
        TimeCodeTranslator* position = make<TimeCodeTranslator>(TimeCodeTranslator::createInitialState(time));
        EXPECT_EQ(position->getText(), c.position);
        EXPECT_EQ(position->getTickText(), c.tickText);
        EXPECT_EQ(position->getBarText(), QString::number(c.bar + 1));
        EXPECT_EQ(position->getBeatText(), QString::number(c.beat + 1));

        TimeCodeLengthTranslator* length =
            make<TimeCodeLengthTranslator>(TimeCodeLengthTranslator::createInitialState(time));
        EXPECT_EQ(length->getText(), c.length);
        EXPECT_EQ(length->getBarText(), QString::number(c.bar));
        EXPECT_EQ(length->getBeatText(), QString::number(c.beat));
        // The QML names reach the 0-based texts of a length.
        TimeCodeTranslator* asPosition = length;
        EXPECT_EQ(qmlRead(asPosition, "string").toString(), c.length);
        EXPECT_EQ(qmlRead(asPosition, "bar").toString(), QString::number(c.bar));
        EXPECT_EQ(qmlRead(asPosition, "tick").toString(), c.tickText);
    }
}

TEST_F(TimeTest, SettingTimeCodes)
{
    Property* property = nullptr;
    TimeCodeTranslator* position = make<TimeCodeTranslator>(TimeCodeTranslator::createInitialState(0, 0, 0), &property);
    CountingObserver observer;
    property->addObserver(&observer);
    // Only the notifications after the observer was added should count.
    const int initial = observer.changes;
    SignalLog emitted;
    emitted.watch(position, &TimeCodeTranslator::timeChanged, "time");
    emitted.watch(position, &TimeCodeTranslator::flashingChanged, "flashing");
    emitted.watch(position, &Translator::stateChanged, "state");

    TimeCode time;
    time.bar = 4;
    time.beat = 1;
    time.tick = 480;
    position->setTime(time);
    position->setTime(time); // sent even when nothing changed
    EXPECT_EQ(observer.changes, initial + 2);
    EXPECT_EQ(property->state().type(), 20);
    EXPECT_EQ(bytesOf(property->state()), timeCodePayload(4, 1, 480));
    EXPECT_EQ(position->time().tick, 480);
    // The flashing signal is watched to show that it stays silent: a time code emits only the time
    // and the general signal.
    EXPECT_EQ(emitted.names, (QStringList {"time", "state", "time", "state"}));
    const State current = property->state();
    // 1030 sets the time of a clock and means nothing to a time code, so the same buffer is
    // returned.
    EXPECT_EQ(position->modifyState(current, State(1030, 4)).data(), current.data());
    EXPECT_FALSE(qmlWrite(position, "string", "x"));
    property->removeObserver(&observer);

    // A length stays a length (and keeps its translator).
    TimeCodeLengthTranslator* length =
        make<TimeCodeLengthTranslator>(TimeCodeLengthTranslator::createInitialState(0, 0, 0), &property);
    // The length inherits from the position, so its setTime() has to build a state of type 21.
    // With type 20 the property would hold a position and show 1-based texts.
    length->setTime(time);
    EXPECT_EQ(property->state().type(), 21);
    EXPECT_EQ(property->translator(), length);
    EXPECT_EQ(length->getText(), "4| 1| 480");
}

TEST_F(TimeTest, DamagedTimeCode)
{
    // Bar 9 and beat 2 are complete and only the tick is missing. The value is still refused as a
    // whole, so all three fields read 0 and no mix of real and default fields appears.
    const State cut = stateOf(20, le<std::int32_t>(9) + le<std::int32_t>(2));
    TimeCodeTranslator* t = make<TimeCodeTranslator>(cut);
    LogCapture log;
    const TimeCode time = t->time();
    EXPECT_EQ(time.bar, 0);
    EXPECT_EQ(time.beat, 0);
    EXPECT_EQ(time.tick, 0);
    EXPECT_EQ(log.count(ShortValue), 1);
    // One line per text, not one per field it shows.
    EXPECT_EQ(t->getText(), "1| 1| 000");
    EXPECT_EQ(log.count(ShortValue), 2);
    TimeCodeLengthTranslator* length = make<TimeCodeLengthTranslator>(stateOf(21, bytesOf(cut)));
    // Clearing drops the earlier lines and anything logged while the length was being made, so the
    // count covers getText() alone.
    log.clear();
    EXPECT_EQ(length->getText(), "0| 0| 000");
    EXPECT_EQ(log.count(ShortValue), 1);
}

} // namespace TimeTranslatorTest_cpp
