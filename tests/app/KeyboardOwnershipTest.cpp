// One key does one thing: keys learned through the learn bar with the X server's own keys
// (XTest) into the whole program on the default skin, a DJ's session of learns where each
// key taken from a control, a snapshot or the factory's mapping is said on the bar with its
// own modifiers and leaves the user's mapping file; K, Shift + K and Ctrl + K belong to
// three controls. Under a French layout the same physical key is named as the layout
// prints it on every side, and stays the snapshot's key when the layout changes back.
#include "app/PellorApp.h"
#include "app/client/PellorClient.h"
#include "app/engine/PellorEngine.h"
#include "app/gui/PellorGUI.h"
#include "app/view/PellorDeclarativeView.h"
#include "controllers/devices/ControllerDeviceHandler.h"
#include "foundation/translators/ChildListTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "tests/app/support/InProcessProgram.h"
#include "tests/app/support/XInputSession.h"
#include "tests/common/ProcessEventsUntil.h"

#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QProcess>
#include <QQuickItem>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <vector>

namespace KeyboardOwnershipTest_cpp {

using namespace apptest::xkeys;

constexpr const char* kNext = "Click the next control or LEARN to end";
const QString kTodaysKeyTarget = QStringLiteral("/Engine/Deck1/Deck/KeyTempoLock");

/** One learn of the session: what is clicked, the key pressed for it (with a modifier held,
    when given), and what the bar and the user's mapping say afterwards. */
struct Learn
{
    const char* what;
    const char* target; // a control's object name, or "snapshot<index>" for the bar's number
    unsigned modifier;  // an X keycode of Shift or Ctrl, or 0
    unsigned key;
    const char* bar;    // the bar's first line begins so
    const char* detail; // its second line (a refusal: the bar still waits)
    // Entries of the mapping file, "<destination> <key>[ place]" (a snapshot's destination
    // as "snapshot<index>"), that must be there and must be gone.
    std::vector<const char*> kept;
    std::vector<const char*> gone;
};

class KeyboardOwnership : public apptest::XInputSession
{
protected:
    static void SetUpTestSuite()
    {
        if (!inXServer())
            return;
        // A mapping as an earlier version wrote it: the factory's keys, which wanted no
        // modifier either way then, and a key learned then, J on deck A's key lock.
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
            + QStringLiteral("/Brixel/Zorvane/UserAssignmentFiles");
        QDir().mkpath(folder);
        QFile factory(qEnvironmentVariable("ZORVANE_SOURCE_DIR")
                      + QStringLiteral("/resources/AssignmentFiles/PresetAssignmentFiles/KeyboardAssignments.xml"));
        QDomDocument factoryKeys;
        if (factory.open(QIODevice::ReadOnly) && factoryKeys.setContent(&factory)) {
            const QDomNodeList conditions = factoryKeys.elementsByTagName(QStringLiteral("Condition"));
            while (!conditions.isEmpty())
                conditions.at(0).parentNode().removeChild(conditions.at(0));
        }
        QByteArray mapping = factoryKeys.toByteArray(1);
        mapping.replace("</PellorKeyboardAssignments>",
                        " <KeyAssignment DestinationPath=\"/Engine/Deck1/Deck/KeyTempoLock\" Key=\"38\" "
                        "KeyValue1=\"1\" KeyValue2=\"0\" KeyInteraction=\"ToggleValues\" UseScanCode=\"True\"/>\n"
                        "</PellorKeyboardAssignments>");
        QFile user(folder + QStringLiteral("/KeyboardAssignments.xml"));
        s_written = !mapping.isEmpty() && user.open(QIODevice::WriteOnly) && user.write(mapping) == mapping.size();
        user.close();
        startProgram();
        startInput();
    }
    void SetUp() override
    {
        XInputSession::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(s_written) << "the mapping of today could not be written";
    }
    void TearDown() override
    {
        if (s_app != nullptr && isOn(QStringLiteral("/GUI/Scripted/LearnMode")))
            clickOn(QStringLiteral("learnButton"));
        XInputSession::TearDown();
    }

    static ControllerDeviceHandler* handler() { return s_app->client()->engine()->controllerDeviceHandler(); }

    static void press(unsigned modifier, unsigned key)
    {
        if (modifier != 0)
            s_input->typeWith(modifier, key);
        else
            s_input->type(key);
    }
    static QString learner(const char* name) { return text(QStringLiteral("/Engine/AssignmentLearner/") + name); }
    static QString bar() { return itemText(QStringLiteral("learnInfo.text")); }
    static QString detail() { return itemText(QStringLiteral("learnInfo.detail")); }

    /** The switch of the snapshot the bar shows at index (the list's order). */
    static QString snapshotPath(int index)
    {
        auto* list = translator<ChildListTranslator>(QStringLiteral("/Engine/Snapshots/List/children"));
        const QStringList ids = list != nullptr ? list->children() : QStringList();
        return index < ids.size() ? QStringLiteral("/Engine/Snapshots/List/%1/Active").arg(ids.at(index)) : QString();
    }
    /** The entries of the user's mapping file, "<destination> <key>[ place][ Modifier=State...]". */
    static QStringList mappingEntries()
    {
        QFile file(handler()->userAssignmentFolder().filePath(QStringLiteral("KeyboardAssignments.xml")));
        QDomDocument doc;
        if (!file.open(QIODevice::ReadOnly) || !doc.setContent(&file))
            return {};
        QStringList entries;
        const QDomNodeList keys = doc.elementsByTagName(QStringLiteral("KeyAssignment"));
        for (int i = 0; i < keys.count(); ++i) {
            const QDomElement key = keys.at(i).toElement();
            QString entry = key.attribute(QStringLiteral("DestinationPath"));
            for (int n = 0; n < 8; ++n)
                if (!snapshotPath(n).isEmpty() && entry == snapshotPath(n))
                    entry = QStringLiteral("snapshot%1").arg(n);
            entry += QLatin1Char(' ') + key.attribute(QStringLiteral("Key"));
            if (key.attribute(QStringLiteral("UseScanCode")) == QLatin1String("True"))
                entry += QStringLiteral(" place");
            entries << entry;
        }
        return entries;
    }
    /** Whether the file holds the entry (destination and key, the ones named as given). */
    static bool fileHolds(const QString& wanted)
    {
        const QStringList entries = mappingEntries();
        return std::any_of(entries.begin(), entries.end(), [&](const QString& e) { return e == wanted; });
    }

    /** Learns as a DJ does with the learn bar, and checks what the bar and the file say. */
    static void learn(const Learn& step)
    {
        SCOPED_TRACE(step.what);
        if (!isOn(QStringLiteral("/GUI/Scripted/LearnMode")))
            clickOn(QStringLiteral("learnButton"));
        const QString target = QLatin1String(step.target);
        clickOn(target.startsWith(QLatin1String("snapshot")) ? QStringLiteral("learnInfo.") + target : target);
        press(step.modifier, step.key);
        const QString barWanted = QString::fromUtf8(step.bar);
        const QString detailWanted = QString::fromUtf8(step.detail);
        const bool refused = detailWanted.contains(QLatin1String(" is the key of "));
        EXPECT_TRUE(testsupport::processEventsUntil([&] {
            return bar().startsWith(barWanted) && detail().startsWith(detailWanted);
        })) << "the bar says \""
            << bar().toStdString() << "\" / \"" << detail().toStdString() << "\"";
        if (refused) {
            EXPECT_FALSE(learner("LearnPath").isEmpty()) << "the bar stopped waiting";
            s_input->type(kEscape);
        }
        for (const char* entry : step.kept)
            EXPECT_TRUE(fileHolds(QLatin1String(entry)))
                << "the file lacks " << entry << ": " << mappingEntries().join(", ").toStdString();
        for (const char* entry : step.gone)
            EXPECT_FALSE(fileHolds(QLatin1String(entry))) << "the file still holds " << entry;
    }
    /** Whether the key (with the modifier held) switches the key lock at path over, as
        expected. The key's way through the hook and the mapping is the GUI thread's own: once
        the program has received the key's release, whatever the key does is done. */
    static ::testing::AssertionResult switches(unsigned modifier, unsigned key, const QString& path, bool expected)
    {
        const bool before = isOn(path);
        press(modifier, key);
        if (expected)
            testsupport::processEventsUntil([&] { return isOn(path) != before; });
        const bool switched = isOn(path) != before;
        if (switched == expected)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << (switched ? "it switched " : "it left ") << path.toStdString();
    }

    inline static bool s_written = false;
};

TEST_F(KeyboardOwnership, EachKeyTakenIsSaidWithItsModifiersAndLeavesTheMapping)
{
    ASSERT_TRUE(fileHolds(QStringLiteral("/Engine/Deck1/Deck/KeyTempoLock 38 place")))
        << "the key of today was not read: " << mappingEntries().join(", ").toStdString();
    const std::vector<Learn> session = {
        {"a control's key",
         "deck4.play",
         0,
         kQ,
         "Q \u2192 Deck D Play",
         kNext,
         {"/Engine/Deck4/Deck/Play 12 place"},
         {}},
        {"snapshot \u2190 control",
         "snapshot3",
         0,
         kQ,
         "Q \u2192 Snapshot 4",
         "Q moved from Deck D Play",
         {"snapshot3 12 place"},
         {"/Engine/Deck4/Deck/Play 12 place"}},
        {"snapshot \u2190 factory",
         "snapshot4",
         0,
         kDigit3,
         "3 \u2192 Snapshot 5",
         "3 moved from Deck C Load Track To Deck",
         {"snapshot4 20 place"},
         {"/Engine/Deck3/Deck/LoadTrackToDeck 20 place"}},
        {"a snapshot's key with Shift",
         "snapshot7",
         kLeftShift,
         kG,
         "Shift + G \u2192 Snapshot 8",
         kNext,
         {"snapshot7 5 place"},
         {}},
        {"control \u2190 snapshot: refused, named with its modifier",
         "deck1.keylock",
         0,
         kG,
         "Deck A Key Lock",
         "Shift + G is the key of Snapshot 8",
         {"snapshot7 5 place"},
         {"/Engine/Deck1/Deck/KeyTempoLock 5 place"}},
        {"K",
         "deck1.keylock",
         0,
         kK,
         "K \u2192 Deck A Key Lock",
         kNext,
         {"/Engine/Deck1/Deck/KeyTempoLock 40 place"},
         {}},
        {"Ctrl + K beside K",
         "deck2.keylock",
         kLeftControl,
         kK,
         "Ctrl + K \u2192 Deck B Key Lock",
         kNext,
         {"/Engine/Deck1/Deck/KeyTempoLock 40 place", "/Engine/Deck2/Deck/KeyTempoLock 40 place"},
         {}},
        {"Shift + K beside both",
         "deck3.keylock",
         kLeftShift,
         kK,
         "Shift + K \u2192 Deck C Key Lock",
         kNext,
         {"/Engine/Deck1/Deck/KeyTempoLock 40 place", "/Engine/Deck2/Deck/KeyTempoLock 40 place",
          "/Engine/Deck3/Deck/KeyTempoLock 40 place"},
         {}},
        {"control \u2190 control: K alone",
         "deck4.keylock",
         0,
         kK,
         "K \u2192 Deck D Key Lock",
         "K moved from Deck A Key Lock",
         {"/Engine/Deck4/Deck/KeyTempoLock 40 place", "/Engine/Deck2/Deck/KeyTempoLock 40 place",
          "/Engine/Deck3/Deck/KeyTempoLock 40 place"},
         {"/Engine/Deck1/Deck/KeyTempoLock 40 place"}},
        {"a key of today, with any modifier, gives way to Ctrl + it",
         "deck2.keylock",
         kLeftControl,
         kJ,
         "Ctrl + J \u2192 Deck B Key Lock",
         "J moved from Deck A Key Lock",
         {"/Engine/Deck2/Deck/KeyTempoLock 38 place"},
         {"/Engine/Deck1/Deck/KeyTempoLock 38 place"}},
        {"control \u2190 factory",
         "deck2.keylock",
         0,
         kSpace,
         "Space \u2192 Deck B Key Lock",
         "Space moved from Library Track Preview",
         {"/Engine/Deck2/Deck/KeyTempoLock 49 place"},
         {"/Engine/Browser/TrackPreview 49 place"}},
        {"snapshot \u2190 snapshot",
         "snapshot1",
         0,
         kQ,
         "Q \u2192 Snapshot 2",
         "Q moved from Snapshot 4",
         {"snapshot1 12 place"},
         {"snapshot3 12 place"}},
    };
    for (const Learn& step : session)
        learn(step);
    clickOn(QStringLiteral("learnButton"));
    ASSERT_FALSE(isOn(QStringLiteral("/GUI/Scripted/LearnMode")));

    // What the keys do now: K, Shift + K and Ctrl + K each their own control's.
    struct Press
    {
        const char* what;
        unsigned modifier;
        unsigned key;
        const char* path;
        bool switchesIt;
    };
    const Press presses[] = {
        {"K", 0, kK, "/Engine/Deck4/Deck/KeyTempoLock", true},
        {"K leaves deck A", 0, kK, "/Engine/Deck1/Deck/KeyTempoLock", false},
        {"K leaves deck B", 0, kK, "/Engine/Deck2/Deck/KeyTempoLock", false},
        {"Ctrl + K", kLeftControl, kK, "/Engine/Deck2/Deck/KeyTempoLock", true},
        {"Ctrl + K leaves deck D", kLeftControl, kK, "/Engine/Deck4/Deck/KeyTempoLock", false},
        {"Shift + K", kLeftShift, kK, "/Engine/Deck3/Deck/KeyTempoLock", true},
        {"Shift + K leaves deck D", kLeftShift, kK, "/Engine/Deck4/Deck/KeyTempoLock", false},
        {"G leaves deck A", 0, kG, "/Engine/Deck1/Deck/KeyTempoLock", false},
        {"Ctrl + J", kLeftControl, kJ, "/Engine/Deck2/Deck/KeyTempoLock", true},
        {"J is nobody's", 0, kJ, "/Engine/Deck1/Deck/KeyTempoLock", false},
    };
    for (const Press& p : presses) {
        SCOPED_TRACE(p.what);
        EXPECT_TRUE(switches(p.modifier, p.key, QLatin1String(p.path), p.switchesIt));
    }
}

/** Counts the changes of a property: each press of a trigger is one. */
class ChangeCount : public Property::Observer
{
public:
    explicit ChangeCount(Property* property)
        : m_property(property)
    {
        m_property->addObserver(this);
        count = 0;
    }
    ~ChangeCount() override { m_property->removeObserver(this); }
    void stateChanged(Property*) override { ++count; }

    int count = 0;

private:
    zem::refptr<Property> m_property;
};

TEST_F(KeyboardOwnership, ShiftOrCtrlWithAFactoryKeyIsAKeyOfItsOwnAndTheFactoryKeyStillWorks)
{
    // The factory's keys of the earlier mapping take the modifiers' conditions they have now.
    const std::vector<Learn> session = {
        {"Shift + 1 beside the factory's 1",
         "deck2.keylock",
         kLeftShift,
         kDigit1,
         "Shift + 1 \u2192 Deck B Key Lock",
         kNext,
         {"/Engine/Deck1/Deck/LoadTrackToDeck 18 place", "/Engine/Deck2/Deck/KeyTempoLock 18 place"},
         {}},
        {"Ctrl + 2 beside the factory's 2",
         "deck3.keylock",
         kLeftControl,
         kDigit2,
         "Ctrl + 2 \u2192 Deck C Key Lock",
         kNext,
         {"/Engine/Deck2/Deck/LoadTrackToDeck 19 place", "/Engine/Deck3/Deck/KeyTempoLock 19 place"},
         {}},
    };
    for (const Learn& step : session)
        learn(step);
    clickOn(QStringLiteral("learnButton"));
    ASSERT_FALSE(isOn(QStringLiteral("/GUI/Scripted/LearnMode")));

    struct Press
    {
        const char* what;
        unsigned modifier;
        unsigned key;
        bool loadsA, loadsB, switchesLockB, switchesLockC;
    };
    const Press presses[] = {
        {"1 loads deck A", 0, kDigit1, true, false, false, false},
        {"Shift + 1 is deck B's key lock", kLeftShift, kDigit1, false, false, true, false},
        {"2 loads deck B", 0, kDigit2, false, true, false, false},
        {"Ctrl + 2 is deck C's key lock", kLeftControl, kDigit2, false, false, false, true},
    };
    const QString lockB = QStringLiteral("/Engine/Deck2/Deck/KeyTempoLock");
    const QString lockC = QStringLiteral("/Engine/Deck3/Deck/KeyTempoLock");
    for (const Press& p : presses) {
        SCOPED_TRACE(p.what);
        ChangeCount loadA(map()->getProperty("/Engine/Deck1/Deck/LoadTrackToDeck"));
        ChangeCount loadB(map()->getProperty("/Engine/Deck2/Deck/LoadTrackToDeck"));
        const bool lockBWas = isOn(lockB);
        const bool lockCWas = isOn(lockC);
        press(p.modifier, p.key);
        // The key's way through the hook and the mapping is the GUI thread's: once what it
        // was to do is done, anything else it did is done too.
        EXPECT_TRUE(testsupport::processEventsUntil([&] {
            return (p.loadsA && loadA.count > 0) || (p.loadsB && loadB.count > 0)
                || (p.switchesLockB && isOn(lockB) != lockBWas) || (p.switchesLockC && isOn(lockC) != lockCWas);
        }));
        EXPECT_EQ(loadA.count > 0, p.loadsA) << "deck A's load";
        EXPECT_EQ(loadB.count > 0, p.loadsB) << "deck B's load";
        EXPECT_EQ(isOn(lockB) != lockBWas, p.switchesLockB) << "deck B's key lock";
        EXPECT_EQ(isOn(lockC) != lockCWas, p.switchesLockC) << "deck C's key lock";
    }
}

TEST_F(KeyboardOwnership, UnderAFrenchLayoutAKeyIsNamedAsItIsPrintedAndStaysWhereItIs)
{
    const QString setxkbmap = QStandardPaths::findExecutable(QStringLiteral("setxkbmap"));
    if (setxkbmap.isEmpty())
        GTEST_SKIP() << "no setxkbmap to change the X server's layout";
    ASSERT_EQ(QProcess::execute(setxkbmap, {QStringLiteral("fr")}), 0);
    struct Back
    {
        QString tool;
        ~Back() { QProcess::execute(tool, {QStringLiteral("us")}); }
    } back {setxkbmap};

    // The key of W on a US keyboard prints Z here; the top row's first prints &.
    const std::vector<Learn> session = {
        {"a snapshot's key", "snapshot0", 0, kW, "Z \u2192 Snapshot 1", kNext, {"snapshot0 13 place"}, {}},
        {"the same key for a control",
         "deck4.play",
         0,
         kW,
         "Deck D Play",
         "Z is the key of Snapshot 1",
         {"snapshot0 13 place"},
         {"/Engine/Deck4/Deck/Play 13 place"}},
        {"the top row's first for a snapshot",
         "snapshot5",
         0,
         kDigit1,
         "& \u2192 Snapshot 6",
         "& moved from Deck A Load Track To Deck",
         {"snapshot5 18 place"},
         {}},
        {"and for a control",
         "deck4.play",
         0,
         kDigit1,
         "Deck D Play",
         "& is the key of Snapshot 6",
         {"snapshot5 18 place"},
         {"/Engine/Deck4/Deck/Play 18 place"}},
        // Every key by its place: the key right of Tab, the one that prints Q here (A's on a
        // US keyboard, whose virtual key 0 is kept as 128) and E.
        {"the key right of Tab, for a snapshot",
         "snapshot1",
         0,
         kQ,
         "A \u2192 Snapshot 2",
         kNext,
         {"snapshot1 12 place"},
         {}},
        {"the key that prints Q, for another",
         "snapshot2",
         0,
         kA,
         "Q \u2192 Snapshot 3",
         kNext,
         {"snapshot2 128 place", "snapshot1 12 place"},
         {}},
        {"E, for a control",
         "deck3.keylock",
         0,
         kE,
         "E \u2192 Deck C Key Lock",
         kNext,
         {"/Engine/Deck3/Deck/KeyTempoLock 14 place"},
         {}},
    };
    for (const Learn& step : session)
        learn(step);
    clickOn(QStringLiteral("learnButton"));

    // Back on a US layout each snapshot is still on its key, which prints W, Q and A now.
    ASSERT_EQ(QProcess::execute(setxkbmap, {QStringLiteral("us")}), 0);
    const auto activeOf = [](int index) {
        QString active = snapshotPath(index);
        return active.replace(QLatin1String("/Active"), QLatin1String("/ActiveState"));
    };
    struct Recall
    {
        unsigned key;
        int snapshot;
        int other;
    };
    for (const Recall& r : {Recall {kW, 0, 1}, Recall {kQ, 1, 2}, Recall {kA, 2, 1}}) {
        SCOPED_TRACE(r.snapshot);
        s_input->press(r.key);
        EXPECT_TRUE(testsupport::processEventsUntil([&] { return isOn(activeOf(r.snapshot)); }))
            << "the key moved with the layout";
        EXPECT_FALSE(isOn(activeOf(r.other)));
        s_input->release(r.key);
        EXPECT_TRUE(testsupport::processEventsUntil([&] { return !isOn(activeOf(r.snapshot)); }));
    }
    EXPECT_TRUE(switches(0, kE, QStringLiteral("/Engine/Deck3/Deck/KeyTempoLock"), true));
}

} // namespace KeyboardOwnershipTest_cpp

int main(int argc, char** argv)
{
    return apptest::runInProcessProgramTests(argc, argv, "resources/Skins/Default");
}
