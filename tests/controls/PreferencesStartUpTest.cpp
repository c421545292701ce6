// The preferences across a restart, for a user who never ran the program before: what is
// heard before the engine exists waits for the start-up round, the engine state file holds
// the 29 persisted preferences and brings them back, the two others start afresh, and a
// saved musical style survives the restart instead of turning into "Custom".
#include "tests/controls/support/FreshHome.h"
#include "tests/controls/support/PreferencesHarness.h"

#include <gtest/gtest.h>

#include <QDomDocument>
#include <QFile>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

namespace PreferencesStartUpTest_cpp {

using namespace controlstest;

/** The names of the states saved under the node "Preferences", in the file's order. */
QStringList savedPreferences(const QString& file)
{
    // Each failure returns one telling entry instead of an empty list, so a failed comparison in
    // the test names its cause: no file, no readable XML, or no such node.
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return {QStringLiteral("<no file>")};
    QDomDocument document;
    if (!document.setContent(&in))
        return {QStringLiteral("<no StateXML>")};
    // Finds elements at any depth in document order, so the place of the node in the tree does not
    // matter. The first one with the right name is used.
    const QDomNodeList nodes = document.elementsByTagName(QStringLiteral("node"));
    for (int i = 0; i < nodes.size(); ++i) {
        const QDomElement node = nodes.at(i).toElement();
        if (node.attribute(QStringLiteral("name")) != QLatin1String("Preferences"))
            continue;
        QStringList names;
        // Walks the direct children only, so states of nodes nested below this one would not be
        // listed.
        for (QDomElement state = node.firstChildElement(QStringLiteral("state")); !state.isNull();
             state = state.nextSiblingElement(QStringLiteral("state")))
            names << state.attribute(QStringLiteral("name"));
        return names;
    }
    return {QStringLiteral("<no node Preferences>")};
}

/** A preference set away from its initial value, and how it reads then. */
struct ChangedPreference
{
    const char* name;
    // Takes the harness as an argument because the table is built before any test runs, when there
    // is no harness to capture.
    std::function<void(PreferencesHarness&)> change;
    // Both texts are what the translator shows, so a restored value is compared in the same form
    // as a freshly set one.
    const char* changed;
    const char* initial;
    // False for two rows, ResetSampleCounter and WheelStoppedMovingTime; these have to read as
    // their initial text after the restart.
    bool persisted;
};

// In registration order, which is also the order of the saved states. The style brings
// its limits with it; the reset comes before the counter it clears.
const std::vector<ChangedPreference> changedPreferences = {
    {"SkipProtection", [](PreferencesHarness& p) { p.set("SkipProtection", true); }, "Yes", "No", true},
    {"RelativeModeBehviour", [](PreferencesHarness& p) { p.set("RelativeModeBehviour", true); },
     "Absolute Rotation Angle", "Normal", true},
    {"AutoRelativeSpeed", [](PreferencesHarness& p) { p.set("AutoRelativeSpeed", false); }, "Off", "Automatic", true},
    {"AutoSetupKnownDevices", [](PreferencesHarness& p) { p.set("AutoSetupKnownDevices", false); }, "Off", "On", true},
    {"CueExclusive", [](PreferencesHarness& p) { p.set("CueExclusive", false); }, "No", "Yes", true},
    {"ResetSpeedOnFileLoad", [](PreferencesHarness& p) { p.set("ResetSpeedOnFileLoad", false); }, "No", "Yes", true},
    {"AutoGain", [](PreferencesHarness& p) { p.choose("AutoGain", "Off"); }, "Off", "-6", true},
    {"Tooltips", [](PreferencesHarness& p) { p.choose("Tooltips", "Adjust"); }, "Adjust", "Full", true},
    {"TransportMode", [](PreferencesHarness& p) { p.set("TransportMode", true); }, "Reverse", "Normal", true},
    {"SyncMode", [](PreferencesHarness& p) { p.choose("SyncMode", "Tempo"); }, "Tempo", "Bar", true},
    {"QuantizeTo16th", [](PreferencesHarness& p) { p.set("QuantizeTo16th", false); }, "No", "Yes", true},
    {"LoopOutMode", [](PreferencesHarness& p) { p.set("LoopOutMode", false); }, "16th", "Smart", true},
    {"QuickloopSize", [](PreferencesHarness& p) { p.set("QuickloopSize", true); }, "Beat", "Bar", true},
    {"QuickloopMode", [](PreferencesHarness& p) { p.set("QuickloopMode", true); }, "Direct", "Cut And Grow", true},
    {"EffectsMode", [](PreferencesHarness& p) { p.set("EffectsMode", true); }, "Chain", "Default", true},
    {"SearchITunes", [](PreferencesHarness& p) { p.set("SearchITunes", false); }, "No", "Yes", true},
    {"SearchIPod", [](PreferencesHarness& p) { p.set("SearchIPod", false); }, "No", "Yes", true},
    {"WarnDeckPlaying", [](PreferencesHarness& p) { p.choose("WarnDeckPlaying", "Disable"); }, "Disable", "Ask", true},
    {"MusicalStyle", [](PreferencesHarness& p) { p.choose("MusicalStyle", "House / Deep-House"); },
     "House / Deep-House", "All Styles", true},
    {"BPMLowLimit", [](PreferencesHarness&) {}, "110.0", "60.0", true},
    {"BPMHighLimit", [](PreferencesHarness&) {}, "133.0", "250.0", true},
    {"ResetSampleCounter", [](PreferencesHarness& p) { p.set("ResetSampleCounter", true); }, "Reset", "Idle", false},
    {"SampleCounter", [](PreferencesHarness& p) { p.integer("SampleCounter")->setValue(-4321); }, "-4321", "0", true},
    {"ScratchSensivity", [](PreferencesHarness& p) { p.choose("ScratchSensivity", "2"); }, "2", "5", true},
    {"NudgeSensivity", [](PreferencesHarness& p) { p.choose("NudgeSensivity", "8"); }, "8", "5", true},
    {"MCOutputPhaseOffset", [](PreferencesHarness& p) { p.setUnnormalized("MCOutputPhaseOffset", -0.5f); }, "-0.500",
     "0.000", true},
    {"MCInputPhaseOffset", [](PreferencesHarness& p) { p.setUnnormalized("MCInputPhaseOffset", 0.25f); }, "0.250",
     "0.000", true},
    {"MIDIStopBehaviour", [](PreferencesHarness& p) { p.set("MIDIStopBehaviour", true); }, "Freewheel", "Stop", true},
    {"SendMIDIBeatFlash", [](PreferencesHarness& p) { p.set("SendMIDIBeatFlash", false); }, "Off", "On", true},
    {"PlatterSpeedTolerance", [](PreferencesHarness& p) { p.choose("PlatterSpeedTolerance", "Very High"); },
     "Very High", "Low", true},
    {"WheelStoppedMovingTime", [](PreferencesHarness& p) { p.setUnnormalized("WheelStoppedMovingTime", 200.0f); },
     "200.00 %", "50.00 %", false},
};

std::string text(PreferencesHarness& p, const char* name)
{
    Translator* translator = p.property(name)->translator();
    // The placeholder keeps a property without a translator from crashing the test; it shows up as
    // a plain mismatch.
    return translator != nullptr ? translator->string().toStdString() : "<unset>";
}

TEST(PreferencesStartUpTest, TheTwentyNinePersistedPreferencesSurviveARestart)
{
    // Has to exist before the path is asked for, since the state file lies inside this account's
    // folder, as the next check confirms.
    FreshHome account;
    const QString file = engineStateFile();
    ASSERT_EQ(file.toStdString(), (account.userFolder() + "/State/PellorEngineState.xml").toStdString());
    ASSERT_FALSE(QFile::exists(file)) << "a fresh account has no engine state";
    ASSERT_EQ(changedPreferences.size(), 31u);
    {
        // Lives in a block of its own, so the first program run is completely gone before the
        // second one starts.
        PreferencesHarness p;
        for (const ChangedPreference& c : changedPreferences) {
            // For the two limits this does nothing: the row before them chose "House /
            // Deep-House", which already set 110 and 133.
            c.change(p);
            // Checked right after each change and not at the end, so a failure points at the row
            // that caused it.
            EXPECT_EQ(text(p, c.name), c.changed) << c.name;
        }
        // Nothing below makes sense without the file, so a failed save ends the test here.
        ASSERT_TRUE(p.save(file));
    }
    QStringList persisted;
    for (const ChangedPreference& c : changedPreferences)
        if (c.persisted)
            persisted << c.name;
    EXPECT_EQ(persisted.size(), 29);
    // Comparing the joined names checks selection and order at once; a missing, extra or swapped
    // state makes the texts differ.
    EXPECT_EQ(savedPreferences(file).join(",").toStdString(), persisted.join(",").toStdString())
        << "listed in registration order, the two others not at all";

    // The second run, this time started from the saved file.
    PreferencesHarness p(file);
    for (const ChangedPreference& c : changedPreferences) {
        SCOPED_TRACE(c.name);
        // The counter's -4321 also depends on the reset not being saved: a trigger restored as
        // "Reset" would clear the counter in the start-up round.
        EXPECT_EQ(text(p, c.name), c.persisted ? c.changed : c.initial);
    }
    EXPECT_EQ(p.style(), "House / Deep-House") << "a saved style stays in force";

    // The start-up round gave the engine the restored values.
    EXPECT_EQ(p.skipProtection(), 1);
    EXPECT_EQ(p.rotation4(), 1);
    EXPECT_EQ(p.syncMode(), 2);
    EXPECT_FALSE(p.incomingStopReported());
    EXPECT_NEAR(p.barPhaseOfIncomingClock(), 0.25, 1e-6);
}

TEST(PreferencesStartUpTest, TheSavedStyleAndItsLimitsComeBackAsTheyWere)
{
    struct Case
    {
        const char* saved;
        std::function<void(PreferencesHarness&)> choose;
        const char* style;
        float low;
        float high;
    };
    // "All Styles" saves an untouched program, and "Custom chosen" keeps the initial 60 to 250
    // because no other style came before it. "Custom after a hand edit" mixes an edited low limit
    // of 100 with Trance's high limit of 150.
    const Case cases[] = {
        {"All Styles", [](PreferencesHarness&) {}, "All Styles", 60.0f, 250.0f},
        {"Dub", [](PreferencesHarness& p) { p.choose("MusicalStyle", "Dub"); }, "Dub", 60.0f, 110.0f},
        {"House / Deep-House", [](PreferencesHarness& p) { p.choose("MusicalStyle", "House / Deep-House"); },
         "House / Deep-House", 110.0f, 133.0f},
        {"Custom after a hand edit",
         [](PreferencesHarness& p) {
             p.choose("MusicalStyle", "Trance");
             p.setUnnormalized("BPMLowLimit", 100.0f);
         },
         "Custom", 100.0f, 150.0f},
        {"Custom chosen", [](PreferencesHarness& p) { p.choose("MusicalStyle", "Custom"); }, "Custom", 60.0f, 250.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.saved);
        // Made anew for each case, so no case starts with the state file of the one before.
        FreshHome account;
        const QString file = engineStateFile();
        {
            PreferencesHarness p;
            c.choose(p);
            ASSERT_TRUE(p.save(file));
        }
        QFile saved(file);
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        // The bytes are taken before the second run starts, so a rewrite during start-up would
        // show. The file is closed again because an open QFile cannot be opened a second time.
        const QByteArray before = saved.readAll();
        saved.close();

        PreferencesHarness p(file);
        EXPECT_EQ(p.style(), c.style);
        EXPECT_EQ(p.low(), c.low);
        EXPECT_EQ(p.high(), c.high);
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        EXPECT_EQ(saved.readAll(), before) << "the state file stays as it is";

        // The node took the restored limits for its own: writing them again is no hand
        // edit, writing another value is.
        p.setUnnormalized("BPMLowLimit", c.low);
        p.setUnnormalized("BPMHighLimit", c.high);
        EXPECT_EQ(p.style(), c.style);
        // One whole BPM, for example 109 instead of Dub's 110. A smaller step such as 0.3 would be
        // rounded back to the limit in force and change nothing.
        p.setUnnormalized("BPMHighLimit", c.high - 1.0f);
        EXPECT_EQ(p.style(), "Custom");
    }
}

TEST(PreferencesStartUpTest, WhatIsHeardBeforeTheEngineExistsWaitsForTheStartUpRound)
{
    // The second argument leaves the engine out; attachEngine brings it in later, and the start-up
    // round is then made by hand.
    PreferencesHarness p(QString(), false);
    p.set("SkipProtection", true);
    p.set("RelativeModeBehviour", true);
    p.choose("SyncMode", "Tempo");
    p.set("MIDIStopBehaviour", true);
    p.setUnnormalized("MCInputPhaseOffset", 0.25f);
    p.choose("MusicalStyle", "Dub");
    // A count other than 0, so it can be seen whether the reset that follows has run.
    p.integer("SampleCounter")->setValue(9);
    p.set("ResetSampleCounter", true);

    p.attachEngine();
    // The engine exists now, but every change above was dropped.
    EXPECT_EQ(p.skipProtection(), 0);
    EXPECT_EQ(p.rotation4(), -1) << "no deck told yet";
    EXPECT_EQ(p.syncMode(), 0);
    EXPECT_TRUE(p.incomingStopReported());
    // The style property already holds "Dub", yet the high limit is still the initial 250 and not
    // 110: the choice was stored, but its step did not run.
    EXPECT_EQ(p.high(), 250.0f) << "the style's range is not applied yet";
    EXPECT_EQ(p.integer("SampleCounter")->value(), 9);

    // From here the test makes the start-up round itself. updateObservers notifies with the values
    // the properties hold, so the settings made before the engine came reach it now without being
    // written again.
    p.map->setStateDeSerializer(nullptr);
    p.map->updateObservers();
    EXPECT_EQ(p.skipProtection(), 1);
    EXPECT_EQ(p.rotation4(), 1);
    EXPECT_EQ(p.syncMode(), 2);
    EXPECT_FALSE(p.incomingStopReported());
    EXPECT_NEAR(p.barPhaseOfIncomingClock(), 0.25, 1e-6);
    // The high limit goes from 250 to 110 in this round. That write is the style's own, so the
    // style has to come out as "Dub" and not as "Custom".
    EXPECT_EQ(p.style(), "Dub");
    EXPECT_EQ(p.low(), 60.0f);
    // The telling one of the two limits, as Dub's low limit of 60 is also the initial value.
    EXPECT_EQ(p.high(), 110.0f);
    EXPECT_EQ(p.integer("SampleCounter")->value(), 0) << "the reset still set";
}

} // namespace PreferencesStartUpTest_cpp
