// The snapshot list on the real engine, rendered offline: every built-in snapshot applied
// (latched or held, on the deck it names or swapped onto another) and released, a snapshot
// added from the live mix and recalled later, and an applied snapshot deleted. The master
// is measured with a tone at the deck's line input: after each release it is what it was.
#include "tests/controls/support/SnapshotListHarness.h"

#include <gtest/gtest.h>

#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <string>
#include <vector>

namespace SnapshotListRenderTest_cpp {

using namespace controlstest;

// Long enough for ramps and filters to settle; the measured part holds whole periods.
constexpr int settleFrames = 13230; // 0.3 s
constexpr int measureFrames = 8820; // 0.2 s
const Tone tone {0.0, 0.1, 1000.0};

/** The effect a built-in file stores for a slot of a deck ("" for none). */
QString storedEffect(const QString& file, int deck, int slot)
{
    QFile in(file);
    QDomDocument document;
    if (!in.open(QIODevice::ReadOnly) || !document.setContent(&in))
        return QStringLiteral("<no file>");
    const QString path = QString::fromStdString(controls::fxSlotPropertyPath(deck, slot, "Effect"));
    for (QDomElement e = document.documentElement().firstChildElement("snap"); !e.isNull();
         e = e.nextSiblingElement("snap"))
        if (e.attribute("name") == path) {
            const int index = int(std::lround(e.attribute("value").toDouble() * (controls::kEffectCount - 1)));
            return QString::fromLatin1(controls::kEffectNames[size_t(index)]);
        }
    return QStringLiteral("<no element>");
}

class SnapshotListRenderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The built-ins reach deck 2 or deck 3.
        e.fx.openLineInput(1);
        e.fx.openLineInput(2);
    }

    StateMap* map() { return e.map(); }
    double level(int deck) { return e.fx.mixer.masterLevel(deck, tone, settleFrames, measureFrames); }
    /** Every value a snapshot binds. */
    std::vector<float> boundValues()
    {
        std::vector<float> values;
        for (const std::string& path : snapshotUnitPaths(EffectRackHarness::builtInNumFx))
            values.push_back(valueAt(map(), path));
        return values;
    }
    void apply(Snapshot* snapshot, bool latched)
    {
        if (latched)
            SnapshotRig::click(snapshot);
        else
            SnapshotRig::press(snapshot, true);
    }
    void release(Snapshot* snapshot, bool latched)
    {
        if (latched)
            SnapshotRig::click(snapshot);
        else
            SnapshotRig::press(snapshot, false);
    }

    QTemporaryDir user;
    SnapshotListEngineHarness e {user.path()};
};

TEST_F(SnapshotListRenderTest, EveryBuiltInAppliesThroughTheEngineAndReleasingRestoresTheMaster)
{
    const std::vector<float> beneath = boundValues();
    const double dry[2] = {level(1), level(2)};
    ASSERT_GT(dry[0], 0.02);
    for (int n = 1; n <= 24; ++n) {
        const bool latched = n % 2 == 0;
        const bool swap = (n / 2) % 2 == 1;
        const QString name = QStringLiteral("snap%1").arg(n);
        SCOPED_TRACE(name.toStdString() + (latched ? ", latched" : ", held") + (swap ? ", swapped" : ""));
        Snapshot* snapshot = e.list.snapshot(name);
        ASSERT_NE(snapshot, nullptr);
        // The file names deck 2 (odd) or deck 3 (even); swapped, the other deck takes its values.
        const int named = n % 2 == 1 ? 1 : 2;
        const int target = swap ? 3 - named : named;
        SnapshotRig::setSwitch(snapshot, "Latch", latched);
        if (swap) {
            SnapshotRig::setSwitch(snapshot, "Swap", true);
            SnapshotRig::selectSource(snapshot, named, 0);
            SnapshotRig::selectSource(snapshot, target, named + 1);
        }

        apply(snapshot, latched);
        ASSERT_TRUE(snapshot->isApplied());
        int effects = 0;
        for (int s = 0; s < EffectRackHarness::builtInNumFx; ++s) {
            const QString expected = storedEffect(":/BuildInSnapShots/" + name, named, s);
            EXPECT_EQ(e.fx.engineEffect(target, s), expected) << "slot " << s + 1;
            effects += expected.isEmpty() ? 0 : 1;
        }
        EXPECT_GT(effects, 0);
        EXPECT_EQ(valueAt(map(), controls::kBlockEffectUpdatesPath), 0.0f) << "the racks publish again";
        // Heard through the effects, so that release has their state to undo.
        level(target);

        release(snapshot, latched);
        ASSERT_FALSE(snapshot->isApplied());
        for (int s = 0; s < EffectRackHarness::builtInNumFx; ++s)
            EXPECT_EQ(e.fx.engineEffect(target, s), QString()) << "slot " << s + 1;
        EXPECT_EQ(boundValues(), beneath);
        EXPECT_NEAR(level(target), dry[target - 1], 1e-4) << "the rendered master returns to what it was";
    }
}

TEST_F(SnapshotListRenderTest, AnAddedSnapshotRecallsTheMixItWasTakenFrom)
{
    const std::string volume = controls::mixerPropertyPath(2, "Volume");
    const std::string low = controls::mixerPropertyPath(2, "EqLow");
    const double dry = level(2);
    setValueAt(map(), volume, 0.5f);
    setValueAt(map(), low, 0.3f);
    const double taken = level(2);
    ASSERT_LT(decibels(taken / dry), -3.0);
    e.list.add();
    ASSERT_TRUE(e.list.announced());

    // The user moves on; the snapshot brings the mix back while held.
    setValueAt(map(), volume, 1.0f);
    setValueAt(map(), low, 0.5f);
    ASSERT_NEAR(level(2), dry, 1e-4);
    Snapshot* added = e.list.snapshot("snap25");
    ASSERT_NE(added, nullptr);
    SnapshotRig::enable(added, {"DeckC", "Volume", "EqKnobs"});
    SnapshotRig::press(added, true);
    EXPECT_FLOAT_EQ(valueAt(map(), volume), 0.5f);
    EXPECT_NEAR(level(2), taken, 1e-4);
    SnapshotRig::press(added, false);
    EXPECT_FLOAT_EQ(valueAt(map(), volume), 1.0f);
    EXPECT_NEAR(level(2), dry, 1e-4);
}

TEST_F(SnapshotListRenderTest, DeletingAnAppliedSnapshotTakesItsSoundAway)
{
    const double dry = level(2);
    const std::vector<float> beneath = boundValues();
    Snapshot* snapshot = e.list.snapshot("snap2");
    ASSERT_NE(snapshot, nullptr);
    SnapshotRig::setSwitch(snapshot, "Latch", true);
    SnapshotRig::click(snapshot);
    ASSERT_TRUE(snapshot->isApplied());
    ASSERT_NE(e.fx.engineEffect(2, 0) + e.fx.engineEffect(2, 1) + e.fx.engineEffect(2, 2), QString());

    e.list.remove(e.list.indexOf("snap2"));
    EXPECT_FALSE(e.list.entries().contains("snap2"));
    for (int s = 0; s < EffectRackHarness::builtInNumFx; ++s)
        EXPECT_EQ(e.fx.engineEffect(2, s), QString()) << "slot " << s + 1;
    EXPECT_EQ(boundValues(), beneath);
    EXPECT_NEAR(level(2), dry, 1e-4);
}

} // namespace SnapshotListRenderTest_cpp
