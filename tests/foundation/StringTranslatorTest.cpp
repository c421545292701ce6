// The string translator (text layout, the always-notify byte, lenient
// conversions, path tests) and the ping translator (round trips).
#include "tests/common/LogCapture.h"
#include "foundation/utils/PTUtils.h"
#include "foundation/translators/PingTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "tests/foundation/support/TranslatorFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QTemporaryDir>
#include <QTranslator>

namespace StringTranslatorTest_cpp {

using namespace translatortest;

// One helper takes a finished state, so a test can pass payloads that createInitialState would not
// build. The other starts from plain text with the always-notify byte off, so the translator
// begins in the quiet mode.
class StringTest : public TranslatorFixture
{
protected:
    StringTranslator* text(const State& state, Property** property = nullptr)
    {
        return make<StringTranslator>(state, property);
    }
    StringTranslator* text(const char* value, Property** property = nullptr)
    {
        return text(StringTranslator::createInitialState(value, false), property);
    }
};

class PingTest : public TranslatorFixture
{
protected:
    PingTranslator* ping(const State& state, Property** property = nullptr)
    {
        return make<PingTranslator>(state, property);
    }
};

// The outward time comes first, then the way back, each as four little-endian bytes. The field
// offsets 0 and 4 read in the tests below rest on this order.
State pingState(std::int32_t toTime, std::int32_t fromTime)
{
    return stateOf(8, le(toTime) + le(fromTime));
}

// The clock is taken as unsigned because differences then wrap modulo 2^32 instead of overflowing,
// so they stay correct when the counter rolls over between two readings.
std::uint32_t clockNow()
{
    return std::uint32_t(PTUtils::getCurrentTime());
}

TEST(StringLayout, TextThenAlwaysNotifyByte)
{
    struct Case
    {
        std::string text;
        bool alwaysNotify;
        QByteArray bytes;
    };
    // Each length is given explicitly because a QByteArray built from a bare literal would end at
    // the first NUL and lose a zero always-notify byte. The path has 13 bytes of UTF-8, since the
    // umlaut takes two, and the flag makes it 14.
    const Case cases[] = {
        {"", false, QByteArray("\0", 1)},
        {"abc", true, QByteArray("abc\x01", 4)},
        {"/Music/\xc3\xa4.mp3", false, QByteArray("/Music/\xc3\xa4.mp3\0", 14)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const State state = StringTranslator::createInitialState(c.text, c.alwaysNotify);
        EXPECT_EQ(state.type(), 7);
        EXPECT_EQ(bytesOf(state), c.bytes);
    }
}

TEST(StringLayout, TextFromAnyState)
{
    struct Case
    {
        const char* name;
        State state;
        QString text;
    };
    // With the flag set, "abc" is stored without any NUL, so the reader has to leave out the last
    // byte itself. The integer consists of four bytes that are all the letter A, so a reader that
    // ignored the type would return visible text instead of an empty one.
    const Case cases[] = {
        {"text", StringTranslator::createInitialState("abc", true), "abc"},
        {"empty text", StringTranslator::createInitialState("", false), ""},
        {"no payload", State(7, 0), ""},
        {"integer", stateOf(9, le<std::int32_t>(0x41414141)), ""},
        {"unset", State(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StringTranslator::stringFromState(c.state), c.text);
    }
}

TEST_F(StringTest, SettingAndTheAlwaysNotifyByte)
{
    struct Case
    {
        const char* name;
        QByteArray initial;
        QString next;
        int notifications;
        QByteArray result;
    };
    // A quiet text notifies only when it differs, while a non-zero byte makes an equal text notify
    // as well. Writing a new text normalises the byte: "a" with 7 becomes "b" with 1. Setting the
    // equal text notifies but leaves the payload alone, so there the 7 survives.
    const Case cases[] = {
        {"equal text, quiet", QByteArray("a\0", 2), "a", 0, QByteArray("a\0", 2)},
        {"equal text, always notify", QByteArray("a\x01", 2), "a", 1, QByteArray("a\x01", 2)},
        {"new text, quiet", QByteArray("a\0", 2), "bc", 1, QByteArray("bc\0", 3)},
        {"new text keeps the byte", QByteArray("a\x01", 2), "b", 1, QByteArray("b\x01", 2)},
        {"any non-zero byte is set", QByteArray("a\x07", 2), "b", 1, QByteArray("b\x01", 2)},
        {"equal text, non-zero byte", QByteArray("a\x07", 2), "a", 1, QByteArray("a\x07", 2)},
        {"cut at U+0000", QByteArray("x\0", 2), QString("ab") + QChar(0) + "cd", 1, QByteArray("ab\0", 3)},
        {"to the empty text", QByteArray("a\0", 2), "", 1, QByteArray("\0", 1)},
        {"unicode", QByteArray("\0", 1), QString::fromUtf8("\xc3\xa4"), 1, QByteArray("\xc3\xa4\0", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Property* property = nullptr;
        StringTranslator* t = text(stateOf(7, c.initial), &property);
        CountingObserver observer;
        property->addObserver(&observer);
        // Adding the observer may already report a change, so only the calls counted after this
        // point belong to setString.
        const int initial = observer.changes;
        t->setString(c.next);
        EXPECT_EQ(observer.changes - initial, c.notifications);
        EXPECT_EQ(bytesOf(property->state()), c.result);
        // The observer lives on the stack of this iteration and must be taken off before it goes
        // out of scope, or the property would keep a pointer to a dead object.
        property->removeObserver(&observer);
    }
}

TEST_F(StringTest, ReadingStopsAtTheFirstNul)
{
    // A single byte is just the always-notify byte, so the text is empty whatever value that byte
    // has.
    EXPECT_TRUE(text(State(7, 1))->string().isEmpty());
    // Six bytes hold five of text and the flag. The NUL at index 2 ends the text, so "cd" is never
    // seen.
    EXPECT_EQ(text(stateOf(7, QByteArray("ab\0cd\0", 6)))->string(), "ab");
    StringTranslator* t = text("Track");
    t->setString("Deck \xc3\xa4");
    EXPECT_EQ(t->string(), QString::fromUtf8("Deck \xc3\xa4"));
    EXPECT_EQ(t->getText(), t->string());
    EXPECT_STREQ(t->getType(), "DiscreteValue");
}

TEST_F(StringTest, LenientConversions)
{
    struct Case
    {
        const char* text;
        int asInt;
        float asFloat;
        bool asBool;
    };
    // The three conversions follow separate rules. "2.5" is 0 as an int, not truncated to 2, yet
    // true as a bool. "1.5F" is 1.5 as a float but false as a bool. A leading "true" in any case
    // counts for the int and the bool, but not for the float. The bool is no plain non-zero test
    // either: "-3" and "0.9" are both false.
    const Case cases[] = {
        {"42", 42, 42.0f, true},    {"1", 1, 1.0f, true},          {"-3", -3, -3.0f, false}, {"TRUE", 1, 0.0f, true},
        {"True", 1, 0.0f, true},    {"true story", 1, 0.0f, true}, {"4x", 0, 0.0f, false},   {"", 0, 0.0f, false},
        {"0.25f", 0, 0.25f, false}, {"1.5F", 0, 1.5f, false},      {"2.5", 0, 2.5f, true},   {"0.9", 0, 0.9f, false},
        {"false", 0, 0.0f, false}, // becomes "alse" for the float
        {"False", 0, 0.0f, false},  {"abc", 0, 0.0f, false},       {"yes", 0, 0.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        StringTranslator* t = text(c.text);
        EXPECT_EQ(t->toInt(), c.asInt);
        EXPECT_FLOAT_EQ(t->toFloat(), c.asFloat);
        EXPECT_EQ(t->toBool(), c.asBool);
    }
}

TEST_F(StringTest, PathAndFileTests)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path() + "/Crates";
    const QString file = dir.path() + "/track.mp3";
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile touch(file);
    // Opening for writing creates the file on disk; an empty one is enough for the existence
    // tests.
    ASSERT_TRUE(touch.open(QIODevice::WriteOnly));
    touch.close();

    struct Case
    {
        QString text;
        bool path;
        bool file;
    };
    // The two tests are not opposites. A folder passes both, a plain file passes only fileExists,
    // and the empty text passes only pathExists. The path with ".." and a trailing slash shows
    // that the text need not be in normal form.
    const Case cases[] = {
        {"", true, false}, // the empty text names the working folder
        {folder, true, true}, {folder + "/../Crates/", true, true},
        {file, false, true},  {dir.path() + "/missing", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        StringTranslator* t = text(StringTranslator::createInitialState(c.text.toStdString(), false));
        EXPECT_EQ(t->pathExists(), c.path);
        EXPECT_EQ(t->fileExists(), c.file);
        EXPECT_EQ(qmlRead(t, "isExistingPath").toBool(), c.path);
        EXPECT_EQ(qmlRead(t, "isExistingFile").toBool(), c.file);
    }
}

TEST_F(StringTest, TranslationAndQmlFace)
{
    class ContextTranslator : public QTranslator
    {
    public:
        // Returning the context together with the source makes the lookup context visible in the
        // result, so a changed context would fail the test even if the source text still matched.
        QString translate(const char* context, const char* source, const char*, int) const override
        {
            return QString::fromUtf8(context) + "|" + QString::fromUtf8(source);
        }
        // No file is loaded here, so the base class would call this translator empty and
        // installTranslator would report failure.
        bool isEmpty() const override { return false; }
    } translator;

    StringTranslator* t = text("Elapsed");
    EXPECT_EQ(t->getTranslatedString(), "Elapsed");
    QCoreApplication::installTranslator(&translator);
    EXPECT_EQ(t->getTranslatedString(), "StateTranslator|Elapsed");
    EXPECT_EQ(qmlRead(t, "translatedString").toString(), "StateTranslator|Elapsed");
    // The translator is application-wide, so it is removed before the remaining steps and the
    // other tests run.
    QCoreApplication::removeTranslator(&translator);

    SignalLog log;
    log.watch(t, &StringTranslator::stringChanged, "string");
    log.watch(t, &Translator::stateChanged, "state");
    EXPECT_TRUE(qmlWrite(t, "string", "Remaining"));
    EXPECT_EQ(qmlRead(t, "string").toString(), "Remaining");
    // The specific signal comes before the general one; a handler of stateChanged can rely on
    // stringChanged having gone out.
    EXPECT_EQ(log.names, (QStringList {"string", "state"}));
    EXPECT_FALSE(qmlWrite(t, "translatedString", "x"));
}

TEST_F(StringTest, WrongTypeAndDamagedValues)
{
    FatalErrorsRefused refused;
    Property* property = nullptr;
    // The replace below gives the property a type this translator does not serve. The test holds
    // its own reference so that the object can still be called afterwards.
    zem::refptr<StringTranslator> t = text("abc", &property);
    property->replace(stateOf(9, le<std::int32_t>(5) + le<std::int32_t>(0) + le<std::int32_t>(9)), false);
    {
        LogCapture log;
        EXPECT_TRUE(t->string().isEmpty());
        EXPECT_EQ(t->toInt(), 0);
        t->setString("x");
        EXPECT_EQ(property->state().type(), 9);
        // The two reads and the write each check the type once, which makes three lines. The write
        // is dropped, so the property keeps its integer type.
        EXPECT_EQ(log.count("Translator::checkState(): Wrong type"), 3);
    }

    // A text value without its always-notify byte cannot be written.
    StringTranslator* cut = text(State(7, 0), &property);
    // The capture starts after the translator was made, so only the read and the write below are
    // counted, and together they log a single line.
    LogCapture log;
    EXPECT_TRUE(cut->string().isEmpty());
    cut->setString("new");
    EXPECT_EQ(property->state().size(), 0);
    EXPECT_EQ(log.count(ShortValue), 1);
}

TEST(PingLayout, FreshProbe)
{
    const State state = PingTranslator::createInitialState();
    EXPECT_EQ(state.type(), 8);
    EXPECT_EQ(bytesOf(state), QByteArray(8, '\0'));
}

TEST_F(PingTest, ApplyingAPing)
{
    PingTranslator* t = ping(PingTranslator::createInitialState());
    const State current = pingState(3, 4);
    const std::uint32_t sent = clockNow() - 1000;
    const State change = stateOf(1102, le(std::int32_t(sent)));

    // Applying a ping stores the elapsed time in toTime and the negated clock of the application
    // in fromTime. For a ping sent at 5000 and applied at 6005 the fields become 1005 and -6005.
    // The negative value marks a way back that is still to be measured.
    const State applied = t->modifyState(current, change);
    const std::int32_t toTime = fieldOf<std::int32_t>(applied, 0);
    // The moment of application is not returned, so it is rebuilt from the sending time and the
    // measured span; unsigned addition keeps this exact across a clock rollover.
    const std::uint32_t appliedAt = sent + std::uint32_t(toTime);
    EXPECT_GE(toTime, 1000);
    EXPECT_EQ(fieldOf<std::int32_t>(applied, 4), std::int32_t(0u - appliedAt));
    EXPECT_EQ(bytesOf(current), bytesOf(pingState(3, 4))); // a copy was changed

    // A second ping before the first was seen overwrites both fields.
    const std::uint32_t sentAgain = clockNow() - 5;
    const State again = t->modifyState(applied, stateOf(1102, le(std::int32_t(sentAgain))));
    const std::int32_t toAgain = fieldOf<std::int32_t>(again, 0);
    // The second span is measured from its own sending time and is not added to the first one.
    EXPECT_GE(toAgain, 5);
    EXPECT_EQ(fieldOf<std::int32_t>(again, 4), std::int32_t(0u - (sentAgain + std::uint32_t(toAgain))));

    // Other changes give an unchanged copy.
    const State other = t->modifyState(current, State(1001, 12));
    EXPECT_EQ(bytesOf(other), bytesOf(current));
    // The bytes are equal but the buffers differ, so even a change this translator does not know
    // yields a separate state.
    EXPECT_NE(other.data(), current.data());
}

TEST_F(PingTest, NotificationCompletesTheWayBack)
{
    Property* property = nullptr;
    PingTranslator* t = ping(PingTranslator::createInitialState(), &property);
    SignalLog emitted;
    emitted.watch(t, &PingTranslator::timeChanged, "time");
    emitted.watch(t, &Translator::stateChanged, "state");

    LogCapture log;
    const std::uint32_t before = clockNow();
    property->replace(pingState(7, -1000), false); // applied at clock 1000
    const std::uint32_t after = clockNow();
    // The notification adds the current clock to the stored -1000, so adding 1000 again gives the
    // moment of notification.
    const std::uint32_t notifiedAt = std::uint32_t(t->fromTime()) + 1000u;
    // One unsigned comparison checks both bounds. With before 5000, notification 5002 and after
    // 5003 it reads 2 <= 3; a moment earlier than before would wrap to a huge number and fail.
    EXPECT_LE(notifiedAt - before, after - before);
    EXPECT_EQ(t->toTime(), 7);
    EXPECT_EQ(log.count("Calculating back time: -1000"), 1);
    EXPECT_EQ(log.count("Curent Time:"), 1);
    // Each signal is emitted once, although the notification itself still fills in fromTime.
    EXPECT_EQ(emitted.names, (QStringList {"time", "state"}));

    // A completed span is left alone.
    log.clear();
    // 25 is not negative, so it counts as an already measured span.
    property->replace(pingState(7, 25), false);
    EXPECT_EQ(t->fromTime(), 25);
    EXPECT_FALSE(log.contains("Calculating back time:"));
}

TEST_F(PingTest, LateClockLeavesTheWayBackOpen)
{
    // Applied at a clock past 2^31 ms of uptime, -t1 is no longer negative:
    // the notification takes it for a measured span and keeps it as it is.
    for (std::uint32_t appliedAt : {0x80000001u, 0xc0000000u, 0xffffffffu}) {
        SCOPED_TRACE(appliedAt);
        Property* property = nullptr;
        PingTranslator* t = ping(PingTranslator::createInitialState(), &property);
        const std::int32_t stored = std::int32_t(0u - appliedAt);
        ASSERT_GT(stored, 0);
        LogCapture log;
        property->replace(pingState(12, stored), false);
        EXPECT_EQ(t->fromTime(), stored);
        EXPECT_EQ(t->toTime(), 12);
        EXPECT_FALSE(log.contains("Calculating back time:"));
    }
}

TEST_F(PingTest, RoundTripThroughTheMap)
{
    PingTranslator* t = ping(PingTranslator::createInitialState());
    const std::uint32_t before = clockNow();
    // The call goes by name through the meta-object, the way QML reaches it. The results are read
    // right after it, so the ping must be applied and notified before the call returns.
    ASSERT_TRUE(QMetaObject::invokeMethod(t, "ping"));
    const std::uint32_t after = clockNow();
    EXPECT_GE(t->toTime(), 0);
    // Below 2^31 ms of uptime the way back is completed; beyond, -t1 is not
    // negative any more and stays as it was applied.
    if (std::int32_t(after) > 0 && std::int32_t(before) > 0) {
        EXPECT_GE(t->fromTime(), 0);
        // Sending, applying and notifying all happen between the two clock readings, so both spans
        // together cannot exceed their difference.
        EXPECT_LE(std::uint32_t(t->toTime() + t->fromTime()), after - before);
    }
    EXPECT_EQ(qmlRead(t, "toTime").toInt(), t->toTime());
    EXPECT_EQ(qmlRead(t, "fromTime").toInt(), t->fromTime());
}

TEST_F(PingTest, DamagedProbe)
{
    Property* property = nullptr;
    LogCapture log;
    // The log is already open here, so the short value found while the translator is being
    // attached is counted too. Four of the eight bytes are present, yet both getters return 0
    // instead of the 5 that could be read.
    PingTranslator* t = ping(stateOf(8, le<std::int32_t>(5)), &property);
    EXPECT_EQ(log.count(ShortValue), 1); // the notification
    EXPECT_EQ(t->toTime(), 0);
    EXPECT_EQ(t->fromTime(), 0);
    EXPECT_EQ(log.count(ShortValue), 3);
    t->ping(); // refused when it is applied, and the notification finds it short
    EXPECT_EQ(bytesOf(property->state()), le<std::int32_t>(5));
    // One line came from attaching, two from the getters and two from the ping, which makes five.
    EXPECT_EQ(log.count(ShortValue), 5);
}

} // namespace StringTranslatorTest_cpp
