// The effect rack on the real engine, without slots: its properties as skins, controller
// mappings and the engine state see them, the bypass and the clear trigger reaching the
// engine's rack, the effects folder, and ".efx" presets of the rack's own values: saved
// whole or not at all, loaded so that the engine and every observer hear them, refused
// whole with one warning when damaged.
#include "controls/base/ControlStates.h"
#include "foundation/files/StateSerializer.h"
#include "foundation/translators/ChildListTranslator.h"
#include "tests/common/FileSizeLimit.h"
#include "tests/common/LogCapture.h"
#include "tests/controls/support/FxRackSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QTemporaryDir>
#include <QThread>

#include <string>
#include <thread>
#include <vector>

namespace FxRackControlTest_cpp {

using namespace controlstest;

/** A switch value that is off, as a preset holds one. */
State twoStateOff()
{
    return TwoStateTranslator::createInitialState(false, false, "Off", "On");
}

/** Records on which threads, and how often, a property was heard. */
class Listener : public Property::Observer
{
public:
    // Notes the thread the call arrives on. Neither member is guarded by a lock, so a test that
    // writes from a second thread has to join it before it reads them.
    void stateChanged(Property*) override
    {
        ++heard;
        threads.push_back(QThread::currentThread());
    }
    // Counts from construction on. Tests set it back to 0 after addObserver, so that a call made
    // while registering is not counted as a change.
    int heard = 0;
    std::vector<QThread*> threads;
};

// GoogleTest builds a new fixture for each test, so each one starts with its own empty folder,
// which is removed when the fixture goes.
class FxRackControlTest : public ::testing::Test
{
protected:
    // Only composes the path; nothing is created, so a test can also name files that must not
    // exist.
    QString presetPath(const QString& name) const { return folder.filePath(name); }

    // Serves both as the effects folder of the harness and as the place for presets. As a fixture
    // member it outlives the harnesses, which are locals of the test bodies.
    QTemporaryDir folder;
};

TEST_F(FxRackControlTest, TheRackListsItsSettingsButNotItsClearTrigger)
{
    FxRackHarness r(folder.path());
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE(d);
        auto* list = dynamic_cast<ChildListTranslator*>(
            r.h.map->getProperty(controls::fxRackPropertyPath(d, "children").c_str())->translator());
        // The cast gives null for a property of another kind, and the assert ends the test before
        // the pointer is used.
        ASSERT_NE(list, nullptr);
        // What the engine state and a preset hold of the rack.
        EXPECT_EQ(list->children(), (QStringList {"Load", "Save", "BypassFX"}));
        // A null and an empty QString compare equal, so this accepts either form of an empty
        // command.
        EXPECT_EQ(r.text(d, "Load"), QString());
        EXPECT_EQ(r.text(d, "Save"), QString());
        EXPECT_FALSE(r.bypassed(d));
        EXPECT_EQ(r.bypass(d)->getQStringList(), (QStringList {"Off", "On"}));
        auto* clear = dynamic_cast<ActionTriggerTranslator*>(r.rackProperty(d, "ClearFxRack")->translator());
        ASSERT_NE(clear, nullptr);
        EXPECT_EQ(clear->getQStringList(), (QStringList {"Idle", "Action"}));
    }
}

TEST_F(FxRackControlTest, ASavedBypassComesBackAndReachesTheEngineButSavedCommandsDoNot)
{
    // An engine state whose deck 2 rack was bypassed, with texts left in its commands
    // that name a real preset (not bypassed) and a file to write.
    const QString preset = presetPath("left.efx");
    const QString stateFile = presetPath("state.xml");
    {
        // Without render device the racks act on nothing they hear.
        FxRackHarness saved(folder.path(), false);
        // Saved by a direct call, since this harness has no render device and a Save command would
        // not be acted on. Rack 0 is not bypassed, so if the Load text of deck 2 were run later,
        // it would turn the restored bypass off again.
        ASSERT_TRUE(saved.racks[0]->savePreset(preset));
        saved.setBypass(1, true);
        saved.command(1, "Load", preset);
        saved.command(1, "Save", presetPath("other.efx"));
        ASSERT_TRUE(StateSerializer(saved.h.map.get()).saveToFile(stateFile, {"/Engine/"}, "1.0.0"));
    }
    // Makes sure that the state file really carries the Load text; without it the checks for empty
    // commands below could pass for nothing. Sixteen base64 characters stand for exactly the first
    // 12 bytes of the path, so the comparison does not depend on how the path ends or on padding.
    ASSERT_TRUE(fileBytes(stateFile).contains(QByteArray(preset.toUtf8()).toBase64().left(16)));

    // Declared before the harness, so it is destroyed after it and the reader outlives the map it
    // was built with.
    zem::refptr<StateDeSerializer> reader;
    FxRackHarness r(folder.path(), false, [&](StateMap* map) {
        reader = new StateDeSerializer(stateFile, map, "1.0.0", QString(), "/", true);
    });
    r.h.attachDevice();
    EXPECT_FALSE(r.engineBypassed(1)) << "nothing reaches the engine before the first round";
    r.h.map->setStateDeSerializer(nullptr);
    // This is the round that carries the restored bypass to the engine: the engine rack was still
    // not bypassed just before it.
    r.h.map->updateObservers();
    EXPECT_TRUE(r.bypassed(1));
    EXPECT_TRUE(r.engineBypassed(1));
    EXPECT_FALSE(r.engineBypassed(0));
    // The commands are forced empty: no load ran, nothing was written.
    EXPECT_EQ(r.text(1, "Load"), QString());
    EXPECT_EQ(r.text(1, "Save"), QString());
    // The saved text named this file, so its absence shows that the Save command was not run from
    // the restored state.
    EXPECT_FALSE(QFile::exists(presetPath("other.efx")));
}

TEST_F(FxRackControlTest, BypassReachesTheEngineRackOfItsDeckOnly)
{
    FxRackHarness r(folder.path());
    r.setBypass(1, true);
    EXPECT_TRUE(r.engineBypassed(1));
    // The other three decks are the control: a bypass sent to every rack would fail here.
    for (int d : {0, 2, 3})
        EXPECT_FALSE(r.engineBypassed(d)) << d;
    r.setBypass(1, false);
    EXPECT_FALSE(r.engineBypassed(1));

    // A change marked as a presentation change (type 5 and up) is not a command.
    r.bypass(2)->setValue(1.0f, 0, 5);
    // The property and the engine differ on purpose here: the value is stored, but the rack does
    // not pass it on.
    EXPECT_TRUE(r.bypassed(2));
    EXPECT_FALSE(r.engineBypassed(2));
}

TEST_F(FxRackControlTest, ClearEndsTheBypassOfItsDeckOnly)
{
    FxRackHarness r(folder.path());
    r.setBypass(0, true);
    // A second bypassed deck is needed, as a clear that reached all racks could not be told from a
    // correct one if only deck 0 were bypassed.
    r.setBypass(3, true);
    r.clear(0);
    EXPECT_FALSE(r.bypassed(0));
    EXPECT_FALSE(r.engineBypassed(0));
    EXPECT_TRUE(r.bypassed(3));
    EXPECT_TRUE(r.engineBypassed(3));
}

TEST_F(FxRackControlTest, TheEffectsFolderIsCreatedWhenMissing)
{
    // A plain file where a parent folder would be needed makes creating the folder below it fail
    // without any change to permissions.
    QFile blocker(presetPath("a file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    struct Case
    {
        const char* name;
        QString location;
        bool exists;  // afterwards, as a folder
        bool warning; // the one line that says it could not be made
    };
    // The empty location differs from the one below a file: neither ends as a folder, but an empty
    // path is passed over without a warning.
    const std::vector<Case> cases = {
        {"existing", folder.path(), true, false},
        {"missing, with missing parents", presetPath("Brixel/Zorvane/Effects"), true, false},
        {"below a file", presetPath("a file/Effects"), false, true},
        {"empty", QString(), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        {
            // Checked at the first round, by each of the four racks.
            FxRackHarness r(c.location);
            EXPECT_EQ(QFileInfo(c.location).isDir(), c.exists);
        }
        const QString line = QStringLiteral("FxRackControl: Pellor was not able to create the folder ' \"%1\" ' due "
                                            "to a unknown reason.")
                                 .arg(c.location);
        EXPECT_EQ(log.count(line), c.warning ? 4 : 0) << log.messages().join('\n').toStdString();
        // The wider count finds any other line that names the class. Together with the exact one
        // it shows that each of the four racks warns once and says nothing else.
        EXPECT_EQ(log.count("FxRackControl"), c.warning ? 4 : 0);
    }

    // A location that changes later is checked again.
    FxRackHarness r(folder.path());
    const QString later = presetPath("later/Effects");
    dynamic_cast<StringTranslator*>(r.h.map->getProperty("/Engine/Locations/EffectsPath")->translator())
        ->setString(later);
    // Checked straight after the write, with no round in between, so the folder has to be made
    // while the change is being heard. Both levels, later and Effects, were missing.
    EXPECT_TRUE(QFileInfo(later).isDir());
}

TEST_F(FxRackControlTest, SaveWritesTheRackAsAStateFile)
{
    FxRackHarness r(folder.path());
    r.setBypass(2, true);
    const QString file = presetPath("bypassed.efx");
    r.command(2, "Save", file);
    EXPECT_EQ(r.text(2, "Save"), QString()) << "emptied, so the same path saves again";

    QDomDocument document;
    // Ends the test on malformed XML, as the element checks below would otherwise run on an empty
    // document.
    ASSERT_TRUE(document.setContent(fileBytes(file)));
    const QDomElement root = document.documentElement();
    EXPECT_EQ(root.tagName(), "StateXML");
    EXPECT_EQ(root.attribute("rev"), "1.0.0");
    const QDomElement rack = root.firstChildElement();
    EXPECT_EQ(rack.attribute("name"), "FXRack");
    EXPECT_TRUE(rack.nextSiblingElement().isNull()) << "one rack, nothing else";

    QString problem;
    const FxRackControl::PresetNode saved = readRackPreset(fileBytes(file), &problem);
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    // An assert, not an expect, because the next lines index the values 0 to 2.
    ASSERT_EQ(saved.values.size(), 3u);
    EXPECT_EQ(saved.values[0].first, "Load");
    EXPECT_EQ(saved.values[1].first, "Save");
    EXPECT_EQ(saved.values[2].first, "BypassFX");
    EXPECT_EQ(StringTranslator::stringFromState(saved.values[1].second), QString()) << "no command in the file";
    EXPECT_TRUE(TwoStateTranslator::getStateFromState(saved.values[2].second));

    // Written again, over the old file.
    r.setBypass(2, false);
    r.command(2, "Save", file);
    // The first save held a bypass that was on, so reading off here proves that the second save
    // replaced the content. It also shows that the same path works twice in a row.
    EXPECT_FALSE(TwoStateTranslator::getStateFromState(presetValue(readRackPreset(fileBytes(file)), "BypassFX")));
}

TEST_F(FxRackControlTest, CommandsWithoutTheExactEndingOrFileAreLeftAlone)
{
    FxRackHarness r(folder.path());
    r.setBypass(1, true);
    const QString good = presetPath("good.efx");
    // The preset is taken while the bypass is on and rack 0 stays off, so a wrongly accepted load
    // would show as a bypassed rack.
    ASSERT_TRUE(r.racks[1]->savePreset(good));
    const QByteArray preset = fileBytes(good);
    r.setBypass(1, false);

    for (const char* name : {"upper.EFX", "mixed.Efx", "backup.efx.tmp", "efx", "plain.efxx"}) {
        SCOPED_TRACE(name);
        const QString path = presetPath(name);
        // Save: no file, the text stays.
        r.command(0, "Save", path);
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_EQ(r.text(0, "Save"), path);
        // A text that is not accepted stays in the property, so the test empties it itself before
        // going on.
        r.command(0, "Save", QString());
        // Load: a real preset at that path is not read.
        ASSERT_TRUE(writeFileBytes(path, preset));
        r.command(0, "Load", path);
        EXPECT_FALSE(r.bypassed(0));
        EXPECT_EQ(r.text(0, "Load"), path);
        r.command(0, "Load", QString());
    }
    // A missing preset is not loaded.
    r.command(0, "Load", presetPath("missing.efx"));
    EXPECT_EQ(r.text(0, "Load"), presetPath("missing.efx"));
    // A folder with the ending is no preset either.
    ASSERT_TRUE(QDir(folder.path()).mkdir("folder.efx"));
    // The path exists and ends correctly, so a check for existence alone would let it through.
    r.command(0, "Load", presetPath("folder.efx"));
    EXPECT_EQ(r.text(0, "Load"), presetPath("folder.efx"));
}

TEST_F(FxRackControlTest, AFailedSaveLeavesTheOldPresetWhole)
{
    FxRackHarness r(folder.path());
    const QString file = presetPath("kept.efx");
    r.setBypass(0, true);
    ASSERT_TRUE(r.racks[0]->savePreset(file));
    const QByteArray before = fileBytes(file);
    // The rack now differs from the file. Had the new save gone through, the bytes would differ
    // from those kept in before.
    r.setBypass(0, false);
    {
        // The disk fills up after a few bytes of the new file.
        testsupport::FileSizeLimit limit(64);
        // The test means nothing unless the limit is in force, so it stops here if it could not be
        // set.
        ASSERT_TRUE(limit.active());
        LogCapture log;
        r.command(0, "Save", file);
        // The command is emptied after a failed save too, so writing the same path again is a new
        // change and tries again.
        EXPECT_EQ(r.text(0, "Save"), QString());
        EXPECT_EQ(log.count("the old file stays"), 1) << log.messages().join('\n').toStdString();
    }
    EXPECT_EQ(fileBytes(file), before);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), (QStringList {"kept.efx"})) << "no temporary file left";
}

TEST_F(FxRackControlTest, ALoadedPresetIsHeardByTheEngineAndEveryObserver)
{
    FxRackHarness r(folder.path());
    const QString file = presetPath("bypassed.efx");
    r.setBypass(0, true);
    r.command(0, "Save", file);

    Listener gui;
    r.rackProperty(3, "BypassFX")->addObserver(&gui);
    gui.heard = 0;
    r.command(3, "Load", file);
    EXPECT_EQ(r.text(3, "Load"), QString());
    EXPECT_TRUE(r.bypassed(3));
    EXPECT_TRUE(r.engineBypassed(3));
    // Exactly one call: the load must not announce the bypass twice, nor set it without telling
    // observers.
    EXPECT_EQ(gui.heard, 1);
    // Nothing else moved.
    EXPECT_FALSE(r.bypassed(1));
    EXPECT_EQ(r.text(3, "Save"), QString());
    // The listener is destroyed before the harness, being declared after it, so it must be taken
    // off the property first.
    r.rackProperty(3, "BypassFX")->removeObserver(&gui);
}

TEST_F(FxRackControlTest, ALoadWrittenOnAnotherThreadRunsOnTheMainThread)
{
    FxRackHarness r(folder.path());
    const QString file = presetPath("bypassed.efx");
    r.setBypass(0, true);
    r.command(0, "Save", file);

    Listener gui;
    r.rackProperty(2, "BypassFX")->addObserver(&gui);
    gui.threads.clear();
    std::thread controller([&] { r.command(2, "Load", file); });
    // Joining first means that the worker is finished with the rack and the listener before the
    // main thread reads them.
    controller.join();
    EXPECT_FALSE(r.bypassed(2)) << "not yet: the main thread loads";
    EXPECT_EQ(r.text(2, "Load"), QString());
    // Runs the load that the worker's write left waiting for the main thread. Without this call
    // the bypass would stay off.
    QCoreApplication::processEvents();
    EXPECT_TRUE(r.bypassed(2));
    EXPECT_TRUE(r.engineBypassed(2));
    // Compares the whole list, so it checks both the thread and that the bypass was heard exactly
    // once.
    EXPECT_EQ(gui.threads, (std::vector<QThread*> {QCoreApplication::instance()->thread()}));
    r.rackProperty(2, "BypassFX")->removeObserver(&gui);
}

TEST_F(FxRackControlTest, ADamagedPresetIsRefusedWithOneLineAndChangesNothing)
{
    FxRackHarness r(folder.path());
    // The good preset turns the bypass off; the rack under test is bypassed.
    const QString goodFile = presetPath("good.efx");
    ASSERT_TRUE(r.racks[0]->savePreset(goodFile));
    const QByteArray good = fileBytes(goodFile);
    const QByteArray bypassOff = stateElement("BypassFX", twoStateOff());
    const int bypassAt = good.indexOf("<state name=\"BypassFX\"");
    // indexOf gives -1 when the element is not found, and the insertions below need a real
    // position.
    ASSERT_GT(bypassAt, 0);

    struct Case
    {
        const char* name;
        QByteArray bytes;
    };
    const QByteArray okValue = stateElement("Load", StringTranslator::createInitialState("", false));
    const auto insertBeforeBypass = [&](const QByteArray& element) {
        // Works on a copy, since insert changes the array in place and every case starts from the
        // same good bytes.
        return QByteArray(good).insert(bypassAt, element + "\n");
    };
    // Each case breaks one thing. In the size case a 1 is put before the first digit, so a size of
    // 8 would read 18 and no longer match the payload. In the layout case the payload decodes to 2
    // bytes, just as its size says, so only the check against the value's layout can refuse it.
    const std::vector<Case> cases = {
        {"empty file", QByteArray()},
        {"not XML", "this is no preset"},
        {"cut short", good.left(good.size() / 2)},
        {"another root", QByteArray(good).replace("StateXML", "Snapshot")},
        {"no rack", QByteArray(good).replace("name=\"FXRack\"", "name=\"Mixer\"")},
        {"the rack as a value", QByteArray(good).replace("<subset name=\"FXRack\"", "<state name=\"FXRack\"")},
        {"payload not base64",
         withValueElement(good, "BypassFX",
                          "<state name=\"BypassFX\" type=\"1\" size=\"4\">"
                          "<![CDATA[A*AA]]></state>")},
        {"payload longer than its size",
         withValueElement(good, "BypassFX", QByteArray(bypassOff).replace("size=\"", "size=\"1"))},
        {"payload below its layout",
         withValueElement(good, "BypassFX", "<state name=\"BypassFX\" type=\"1\" size=\"2\"><![CDATA[AAA=]]></state>")},
        {"no type", withValueElement(good, "BypassFX", QByteArray(bypassOff).replace("type=\"1\"", "kind=\"1\""))},
        {"a value without name", insertBeforeBypass(QByteArray(okValue).replace("name=\"Load\"", "name=\"\""))},
        {"the bypass as a text",
         withValueElement(good, "BypassFX",
                          stateElement("BypassFX", StringTranslator::createInitialState("On", false)))},
        {"nested too deep",
         insertBeforeBypass("<node name=\"a\"><node name=\"b\"><node name=\"c\"><node name=\"d\">"
                            "<node name=\"e\"><node name=\"f\"><node name=\"g\"><node name=\"h\">"
                            "</node></node></node></node></node></node></node></node>")},
    };
    r.setBypass(1, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case uses the same path. That works because the Load text is emptied after a
        // refusal, so the next write is a change again.
        const QString file = presetPath("damaged.efx");
        ASSERT_TRUE(writeFileBytes(file, c.bytes));
        LogCapture log;
        r.command(1, "Load", file);
        // Asserted, as the next lines read the first message.
        ASSERT_EQ(log.messages().size(), 1) << log.messages().join('\n').toStdString();
        EXPECT_TRUE(log.messages()[0].contains(file)) << log.messages()[0].toStdString();
        EXPECT_TRUE(log.messages()[0].contains("refused")) << log.messages()[0].toStdString();
        EXPECT_TRUE(r.bypassed(1));
        EXPECT_TRUE(r.engineBypassed(1));
        EXPECT_EQ(r.text(1, "Load"), QString());
    }

    // The good file itself loads.
    r.command(1, "Load", goodFile);
    EXPECT_FALSE(r.bypassed(1));
    EXPECT_FALSE(r.engineBypassed(1));
}

TEST_F(FxRackControlTest, APresetFromOtherRevisionsOrWithStrangeValuesLoadsWhatItCan)
{
    FxRackHarness r(folder.path());
    r.setBypass(0, true);
    const QString file = presetPath("bypassed.efx");
    ASSERT_TRUE(r.racks[0]->savePreset(file));
    const QByteArray bypassed = fileBytes(file);
    const QString stray = presetPath("stray.efx");
    struct Case
    {
        const char* name;
        QByteArray bytes;
        // The rack is switched off before each load, so true means that the file's bypass was
        // taken and false that it was left out.
        bool bypassAfter;
    };
    const std::vector<Case> cases = {
        // Values of a newer program may mean something else: left out.
        {"newer revision", QByteArray(bypassed).replace("rev=\"1.0.0\"", "rev=\"9.0.0\""), false},
        {"older revision", QByteArray(bypassed).replace("rev=\"1.0.0\"", "rev=\"0.9\""), true},
        // What the rack does not list is no setting of it: the trigger is not pulled.
        {"the clear trigger",
         QByteArray(bypassed).replace(
             "</subset>",
             stateElement("ClearFxRack", ActionTriggerTranslator::createInitialState(true, false, "Idle", "Action"))
                 + "\n</subset>"),
         true},
        // A command in a preset would load or save again, the load over and over.
        {"commands",
         withValueElement(
             withValueElement(bypassed, "Load",
                              stateElement("Load", StringTranslator::createInitialState(file.toStdString(), false))),
             "Save", stateElement("Save", StringTranslator::createInitialState(stray.toStdString(), false))),
         true},
        {"an unknown value and node",
         QByteArray(bypassed).replace("<state name=\"Load\"",
                                      "<node name=\"FX9\" type=\"Node\">" + stateElement("Mix", twoStateOff())
                                          + "</node>\n" + stateElement("Unknown", twoStateOff())
                                          + "\n<state name=\"Load\""),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString other = presetPath("other.efx");
        ASSERT_TRUE(writeFileBytes(other, c.bytes));
        // Clears what the case before left behind; otherwise a bypass that was not loaded could
        // still read as on.
        r.setBypass(2, false);
        LogCapture log;
        r.command(2, "Load", other);
        EXPECT_EQ(r.bypassed(2), c.bypassAfter);
        EXPECT_EQ(r.engineBypassed(2), c.bypassAfter);
        // These differences are tolerated silently, unlike damage, which gives one warning.
        EXPECT_EQ(log.count("FxRackControl"), 0) << log.messages().join('\n').toStdString();
        EXPECT_EQ(r.text(2, "Load"), QString());
        EXPECT_EQ(r.text(2, "Save"), QString());
        // Only the commands case names this path, in its Save text. The file would appear if a
        // preset could start a save.
        EXPECT_FALSE(QFile::exists(stray));
    }
}

} // namespace FxRackControlTest_cpp
