// The gig timer on the engine's own clock: typed times normalised, a count-down of a
// duration or to a time of day, the remaining time written on every idle tick, flashing
// in the last second and below zero, reset, and the GUI's editing guard. Engine time
// moves with audio blocks rendered offline or in exact steps of the clock.
#include "controls/app/GigTimerControl.h"
#include "foundation/translators/ChildListTranslator.h"
#include "tests/controls/support/DeckControlHarness.h"

#include <gtest/gtest.h>

#include <QTime>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace GigTimerTest_cpp {

using namespace controlstest;

// Steps of the engine clock that add up without rounding (1/16 s, below the length at
// which the clock hands over to its own timer).
constexpr double clockStep = 0.0625;

/** The engine with the gig timer built as the engine root builds it: after the deck
    controls, before the render device and the one notification round. */
class GigTimerRig
{
public:
    explicit GigTimerRig(bool completeEngine = true)
        : h(false)
    {
        gig = new GigTimerControl(h.timer.get(), h.engineNode.get(), h.listener.get(), h.map.get());
        h.engineNode->addChildNode(gig.get());
        gig->setTimeOfDaySource([this] { return QTime(clockHour.load(), clockMinute.load()); });
        if (completeEngine)
            h.complete();
    }

    Property* property(const char* name)
    {
        return h.map->getProperty((std::string("/Engine/GigTimer/") + name).c_str());
    }
    TwoStateTranslator* key(const char* name)
    {
        return dynamic_cast<TwoStateTranslator*>(property(name)->translator());
    }
    StringTranslator* timeValue() { return dynamic_cast<StringTranslator*>(property("TimeValue")->translator()); }

    std::string text() { return timeValue()->string().toStdString(); }
    void type(const QString& text) { timeValue()->setString(text); }
    /** Typed in the GUI's editor, which holds IsEditing while the user types: the text is
        left as typed. */
    void typeInEditor(const QString& text)
    {
        set("IsEditing", true);
        type(text);
        set("IsEditing", false);
    }
    bool isOn(const char* name) { return key(name)->state(); }
    void set(const char* name, bool on) { key(name)->toggle(on); }
    /** A skin's or a controller's press of a trigger. */
    void press(const char* name) { set(name, true); }
    bool counting() { return isOn("IsCounting"); }
    bool flashing() { return isOn("IsFlashing"); }

    /** Moves the engine clock on by seconds in exact steps, then ticks once. */
    void advance(double seconds)
    {
        for (double left = seconds; left > 0.0; left -= clockStep) {
            const double step = left < clockStep ? left : clockStep;
            h.timer->updateTime(step);
            engineTime += step;
        }
        h.idle();
    }
    /** Moves the engine clock on to the given engine time, then ticks once. */
    void advanceTo(double time) { advance(time - engineTime); }
    /** Renders one audio block through the engine, which moves its clock, then ticks. */
    void renderBlock()
    {
        h.render(DeckControlHarness::block);
        engineTime += DeckControlHarness::block / DeckControlHarness::rate;
    }
    void tick() { h.idle(); }

    DeckControlHarness h;
    zem::refptr<GigTimerControl> gig;
    // The engine time as the clock sums it.
    double engineTime = 0.0;
    std::atomic<int> clockHour {22};
    std::atomic<int> clockMinute {10};
};

TEST(GigTimerTest, ItStartsIdleAtZeroAndKeepsNothingForTheNextStart)
{
    GigTimerRig r;
    EXPECT_EQ(r.text(), "00:00:00");
    for (const char* name : {"StartTimer", "EndTimer", "ResetTimer", "IsEditing", "IsCounting", "IsFlashing"})
        EXPECT_FALSE(r.isOn(name)) << name;
    EXPECT_EQ(r.key("StartTimer")->getQStringList(), (QStringList {"Idle", "Triggered"}));
    EXPECT_EQ(r.key("IsFlashing")->getQStringList(), (QStringList {"No", "Yes"}));
    auto* children =
        dynamic_cast<ChildListTranslator*>(r.h.map->getProperty("/Engine/GigTimer/children")->translator());
    ASSERT_NE(children, nullptr);
    EXPECT_EQ(children->numChildren(), 0) << "nothing of the timer goes into the engine state";
    r.advance(5.0);
    EXPECT_EQ(r.text(), "00:00:00") << "an idle timer's ticks write nothing";
}

TEST(GigTimerTest, TypedTextIsNormalisedWhileIdleAndNotWhileTheGuiEdits)
{
    struct Case
    {
        const char* typed;
        const char* shown;
    };
    const std::vector<Case> cases {
        {"5:7", "05:07:00"},
        {"1:30:45", "01:30:00"},
        {"-1:30", "-01:30:00"},
        {" 2 : 3 ", "02:03:00"},
        {"+4:05", "04:05:00"},
        {"7", "07:00:00"},
        {":45", "00:45:00"},
        {"123:0", "123:00:00"},
        {"abc", "00:00:00"},
        {"1.5:2", "00:02:00"},
        {"", ""},
    };
    GigTimerRig r;
    for (const Case& c : cases) {
        r.type(c.typed);
        EXPECT_EQ(r.text(), c.shown) << '"' << c.typed << '"';
    }
    r.set("IsEditing", true);
    r.type("5:7");
    EXPECT_EQ(r.text(), "5:7") << "left as typed while the user edits";
    r.set("IsEditing", false);
    EXPECT_EQ(r.text(), "5:7") << "ending the edit rewrites nothing";
}

TEST(GigTimerTest, NothingIsHeardBeforeTheEngineHasItsDevice)
{
    GigTimerRig r(false);
    r.type("5:7");
    r.press("StartTimer");
    EXPECT_EQ(r.text(), "5:7");
    EXPECT_TRUE(r.isOn("StartTimer"));
    EXPECT_FALSE(r.counting());
    r.h.complete();
    // The one notification round: the typed text is heard; the trigger was still on.
    EXPECT_TRUE(r.counting());
    EXPECT_FALSE(r.isOn("StartTimer"));
    r.tick();
    EXPECT_EQ(r.text(), "05:07:00");
}

TEST(GigTimerTest, StartCountsTheTypedDurationDownOnTheEngineClock)
{
    struct Case
    {
        const char* typed;
        double after; // seconds of engine time after the start
        const char* shown;
    };
    const std::vector<Case> cases {
        {"5:7", 0.0, "05:07:00"},     {"5:7", 0.5, "05:06:59"},        {"0:1", 1.0, "00:00:59"},
        {"1:30:45", 0.0, "01:30:00"}, {"1:30:45", 3600.0, "00:30:00"}, {"0:90", 61.0, "01:28:59"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " after " + std::to_string(c.after));
        GigTimerRig r;
        // Not at engine time zero: the count starts from the last tick's time.
        r.advance(10.25);
        r.type(c.typed);
        r.press("StartTimer");
        EXPECT_FALSE(r.isOn("StartTimer")) << "the trigger falls back at once";
        EXPECT_TRUE(r.counting());
        r.advance(c.after);
        EXPECT_EQ(r.text(), c.shown);
        EXPECT_FALSE(r.flashing());
    }
}

TEST(GigTimerTest, StartBeforeTheFirstTickCountsFromEngineTimeZero)
{
    GigTimerRig r;
    r.type("0:1");
    r.press("StartTimer");
    r.advance(1.0);
    EXPECT_EQ(r.text(), "00:00:59");
    GigTimerRig e;
    e.type("11:30");
    e.press("EndTimer");
    e.tick();
    EXPECT_EQ(e.text(), "01:20:00");
}

TEST(GigTimerTest, WithoutAUsableTimeStartAndEndStopAndCountNothing)
{
    struct Case
    {
        const char* trigger;
        std::vector<const char*> typed;
    };
    // Zero hours and minutes is no duration, but it is a time of day.
    const std::vector<Case> cases {
        {"StartTimer", {"00:00:00", "0:0", "", "x:y", "-0:0", "0"}},
        {"EndTimer", {"", "x:y", " : ", "abc:", "1.5:2.5"}},
    };
    for (const Case& c : cases) {
        for (const char* typed : c.typed) {
            SCOPED_TRACE(std::string(c.trigger) + " with \"" + typed + '"');
            GigTimerRig r;
            r.typeInEditor(typed);
            r.press(c.trigger);
            EXPECT_FALSE(r.isOn(c.trigger));
            EXPECT_FALSE(r.counting());
            r.advance(1.0);
            EXPECT_EQ(r.text(), typed);
        }
        SCOPED_TRACE(std::string(c.trigger) + " while counting");
        GigTimerRig r;
        r.type("0:5");
        r.press("StartTimer");
        r.advance(30.0);
        ASSERT_EQ(r.text(), "00:04:30");
        r.set("IsEditing", true);
        r.type("soon");
        r.press(c.trigger);
        EXPECT_FALSE(r.counting()) << "the running count stops";
        EXPECT_FALSE(r.isOn(c.trigger));
        r.set("IsEditing", false);
        r.advance(1.0);
        EXPECT_EQ(r.text(), "soon");
    }
}

TEST(GigTimerTest, EndCountsDownToTheTypedTimeOfDayWithinTwelveHours)
{
    struct Case
    {
        int hour, minute; // the time of day at the press
        const char* typed;
        double engineTime; // of the press: its seconds within their minute are not left
        const char* shown;
    };
    const std::vector<Case> cases {
        {22, 10, "11:30", 0.0, "01:20:00"},   {22, 10, "23:30", 0.0, "01:20:00"},    {22, 10, "1:00", 0.0, "02:50:00"},
        {22, 10, ":45", 0.0, "00:35:00"},     {22, 10, "22", 0.0, "11:50:00"},       {22, 10, "22:10", 0.0, "00:00:00"},
        {22, 10, "11:30", 75.25, "01:19:44"}, {22, 10, "11:30", 3675.5, "01:19:44"}, {9, 0, "21:00", 0.0, "12:00:00"},
        {9, 0, "8:59", 0.0, "11:59:00"},      {13, 0, "2:00", 0.0, "01:00:00"},      {0, 30, "0:15", 0.0, "11:45:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QTime(c.hour, c.minute).toString("hh:mm").toStdString() + " typed " + c.typed + " at "
                     + std::to_string(c.engineTime));
        GigTimerRig r;
        r.clockHour = c.hour;
        r.clockMinute = c.minute;
        r.advance(c.engineTime);
        r.typeInEditor(c.typed);
        r.press("EndTimer");
        EXPECT_FALSE(r.isOn("EndTimer"));
        EXPECT_TRUE(r.counting());
        r.tick();
        EXPECT_EQ(r.text(), c.shown);
    }
    GigTimerRig r;
    r.type("11:30");
    r.press("EndTimer");
    r.advance(3600.0);
    EXPECT_EQ(r.text(), "00:20:00") << "an hour later";
}

TEST(GigTimerTest, ItFlashesInItsLastSecondAndCountsOnBelowZero)
{
    GigTimerRig r;
    r.type("0:1");
    r.press("StartTimer");
    r.advance(58.5);
    EXPECT_EQ(r.text(), "00:00:01");
    EXPECT_FALSE(r.flashing());
    // Block by block through the engine: the first tick at one second or less flashes.
    while (!r.flashing()) {
        const double before = r.engineTime;
        r.renderBlock();
        ASSERT_LT(r.engineTime, 60.0) << "no flashing in the last second";
        if (r.flashing()) {
            EXPECT_LE(60.0 - r.engineTime, 1.0);
            EXPECT_GT(60.0 - before, 1.0) << "the tick before was still short of the last second";
        } else {
            EXPECT_GT(60.0 - r.engineTime, 1.0) << "flashing at " << r.engineTime;
        }
    }
    EXPECT_TRUE(r.counting());
    while (r.engineTime < 61.5) {
        r.renderBlock();
        EXPECT_TRUE(r.flashing()) << "it stays on through zero";
    }
    EXPECT_EQ(r.text(), "-00:00:01");
    r.advanceTo(60.0 + 65.5);
    EXPECT_EQ(r.text(), "-00:01:05");
    EXPECT_TRUE(r.flashing());
    EXPECT_TRUE(r.counting()) << "nothing stops the count at zero";
    r.advanceTo(60.0 + 3725.5);
    EXPECT_EQ(r.text(), "-01:02:05");

    // Starting again ends the flashing.
    r.type("soon");
    r.press("StartTimer");
    EXPECT_FALSE(r.flashing());
    EXPECT_FALSE(r.counting());

    // One second exactly is the last second already.
    GigTimerRig exact;
    exact.type("0:1");
    exact.press("StartTimer");
    exact.advance(60.0 - 1.0 - clockStep);
    EXPECT_FALSE(exact.flashing());
    exact.advance(clockStep);
    EXPECT_TRUE(exact.flashing());
    EXPECT_EQ(exact.text(), "00:00:01");
}

TEST(GigTimerTest, ATimeBelowZeroCountsOnFromThereAndFlashesAtOnce)
{
    GigTimerRig r;
    r.type("-1:30");
    ASSERT_EQ(r.text(), "-01:30:00");
    r.press("StartTimer");
    EXPECT_TRUE(r.counting());
    r.tick();
    EXPECT_TRUE(r.flashing());
    EXPECT_EQ(r.text(), "-00:30:00");
    r.advance(65.0);
    EXPECT_EQ(r.text(), "-00:31:05");
}

TEST(GigTimerTest, ResetStopsACountAndAlwaysReleasesItsTrigger)
{
    GigTimerRig r;
    r.type("0:1");
    r.press("StartTimer");
    r.advance(59.5);
    ASSERT_TRUE(r.flashing());
    r.press("ResetTimer");
    EXPECT_FALSE(r.isOn("ResetTimer"));
    EXPECT_FALSE(r.counting());
    EXPECT_FALSE(r.flashing());
    EXPECT_EQ(r.text(), "00:00:00");
    r.advance(2.0);
    EXPECT_EQ(r.text(), "00:00:00") << "no tick writes after a reset";

    // While idle a reset changes nothing, yet its trigger does not stay on.
    r.type("5:7");
    r.press("ResetTimer");
    EXPECT_FALSE(r.isOn("ResetTimer"));
    EXPECT_EQ(r.text(), "05:07:00");
    EXPECT_FALSE(r.counting());
    r.press("StartTimer");
    r.advance(1.0);
    r.press("ResetTimer");
    EXPECT_FALSE(r.counting()) << "the next press still resets";
    EXPECT_EQ(r.text(), "00:00:00");
}

TEST(GigTimerTest, TicksLeaveTheTextAloneWhileTheGuiEdits)
{
    GigTimerRig r;
    r.type("0:10");
    r.press("StartTimer");
    r.advance(1.0);
    ASSERT_EQ(r.text(), "00:09:59");
    r.set("IsEditing", true);
    r.type("0:2");
    r.advance(60.0);
    EXPECT_EQ(r.text(), "0:2") << "neither overwritten nor normalised";
    EXPECT_TRUE(r.counting());
    r.set("IsEditing", false);
    r.tick();
    EXPECT_EQ(r.text(), "00:08:59") << "the count went on meanwhile";
}

TEST(GigTimerTest, AControllerThreadDrivesTheTimerWhileTheEngineRendersAndTicks)
{
    GigTimerRig r;
    std::atomic<bool> done {false};
    std::thread controller([&] {
        const char* typed[] = {"0:1", "1:0", "0:0", "22:30", "-0:1"};
        for (int i = 0; i < 300; ++i) {
            r.type(typed[i % 5]);
            r.press(i % 3 == 0 ? "EndTimer" : "StartTimer");
            if (i % 4 == 0)
                r.press("ResetTimer");
            r.set("IsEditing", i % 7 == 0);
        }
        r.set("IsEditing", false);
        done = true;
    });
    while (!done.load())
        r.renderBlock();
    controller.join();
    r.press("ResetTimer");
    r.type("0:2");
    r.press("StartTimer");
    r.tick();
    EXPECT_EQ(r.text(), "00:02:00");
    EXPECT_FALSE(r.flashing());
    EXPECT_FALSE(r.isOn("StartTimer"));
    EXPECT_FALSE(r.isOn("ResetTimer"));
}

} // namespace GigTimerTest_cpp
