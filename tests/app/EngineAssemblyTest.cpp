// The engine root from construction to teardown, as the client object drives it: what the
// splash screen hears, the tree that results, the tuning constants it finds, the engine
// state file it writes and reads back, and what the end of the program logs.
#include "app/engine/PellorAudioInfo.h"
#include "app/engine/PellorEngine.h"
#include "foundation/base/FatalError.h"
#include "foundation/translators/ChildListTranslator.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "foundation/utils/SharedUtils.h"
#include "tests/app/support/EngineRootRig.h"
#include "tests/common/LogCapture.h"
#include "tests/common/SyntheticTracks.h"
#include "tests/engine/support/DeckTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <map>
#include <string>
#include <vector>

namespace EngineAssemblyTest_cpp {

using apptest::EngineRootRig;

// Start of each line the teardown logs. teardownLines() cuts away what stands before it, and the
// expected lists are built from it, so both must change with the logged text.
const char* const kTeardown = "virtual PellorEngine::~PellorEngine()";

// A node without a child list yields a placeholder instead of an empty list, so a comparison fails
// with a readable text. Callers that filter the result by name see no match instead.
QStringList childrenOf(EngineRootRig& rig, const std::string& nodePath)
{
    auto* list = rig.translator<ChildListTranslator>((nodePath + "/children").c_str());
    return list != nullptr ? list->children() : QStringList {QStringLiteral("<no child list>")};
}

/** The effect slots ("FX1", "FX2", ...) a deck's effect rack lists. */
int effectSlotsOf(EngineRootRig& rig, int deck)
{
    // The pattern is anchored at both ends, so a child that merely contains "FX" does not count as
    // a slot: "FX2" matches, "FXRack" would not.
    static const QRegularExpression slot(QStringLiteral("^FX[0-9]+$"));
    const QStringList children = childrenOf(rig, "/Engine/Deck" + std::to_string(deck) + "/Mixer/FXRack");
    return int(children.filter(slot).size());
}

// A missing translator fails the test here but still returns false. A caller that expects false
// therefore cannot pass on a wrong path.
bool twoState(EngineRootRig& rig, const char* path)
{
    auto* translator = rig.translator<TwoStateTranslator>(path);
    EXPECT_NE(translator, nullptr) << path;
    return translator != nullptr && translator->state();
}

void setTwoState(EngineRootRig& rig, const char* path, bool on)
{
    // The fatal assertion leaves this helper and not the calling test, which goes on with the
    // property unchanged.
    auto* translator = rig.translator<TwoStateTranslator>(path);
    ASSERT_NE(translator, nullptr) << path;
    translator->toggle(on);
}

// A file that cannot be opened and an empty file both give an empty array. Tests that must tell
// them apart ask QFile::exists() or check the result for content.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the parent folders first, because neither a fresh application folder nor a fresh user
// need have them. The file is closed when the function returns, so an engine started afterwards
// reads the full content.
void writeFile(const QString& path, const QByteArray& bytes)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path())) << path.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

/** The names of the states a saved document holds directly below its node "Engine". */
QStringList savedEngineStates(const QByteArray& bytes)
{
    // The document must parse as a whole; a damaged file gives the placeholder and no partial
    // list.
    QDomDocument document;
    if (!document.setContent(bytes))
        return {QStringLiteral("<not XML>")};
    const QDomElement engine = document.documentElement().firstChildElement();
    if (engine.attribute(QStringLiteral("name")) != QLatin1String("Engine"))
        return {QStringLiteral("<no node Engine>")};
    QStringList names;
    // Walks direct children only. States of nested nodes, such as ShowClock below Deck2, do not
    // appear in the result.
    for (QDomElement state = engine.firstChildElement(QStringLiteral("state")); !state.isNull();
         state = state.nextSiblingElement(QStringLiteral("state")))
        names << state.attribute(QStringLiteral("name"));
    return names;
}

/** The teardown's lines, from the prefix on. */
QStringList teardownLines(const LogCapture& log)
{
    QStringList lines;
    // Other messages logged during the teardown are skipped, so the result shows the order of the
    // steps and not what is logged between them.
    for (const QString& line : log.messages())
        if (line.contains(QLatin1String(kTeardown)))
            lines << line.mid(line.indexOf(QLatin1String(kTeardown)));
    return lines;
}

/** An application folder <root>/a/b/c/bin whose resource folder holds, when asked, a
    constants file; deep enough that no "resources" folder of the source tree is near. */
class ApplicationFolder
{
public:
    // Makes the bin folder and nothing else. The constants file, with its own folders, appears
    // only after writeConstants(), which lets a test start an engine from a folder without one.
    ApplicationFolder() { EXPECT_TRUE(QDir().mkpath(bin())); }

    QString bin() const { return m_root.path() + QStringLiteral("/a/b/c/bin"); }
    QString constantsFile() const
    {
        // The resource folder is a sibling of bin: from <root>/a/b/c/bin the engine has to go one
        // level up and then down into share/zorvane.
        return m_root.path() + QStringLiteral("/a/b/c/share/zorvane/Constants/Constants.txt");
    }
    void writeConstants(const QByteArray& text) const { writeFile(constantsFile(), text); }

private:
    // The folder is deleted together with this object, so an ApplicationFolder is declared before
    // the rig that runs from it and outlives it.
    QTemporaryDir m_root {QDir::tempPath() + "/zorvane-app-XXXXXX"};
};

/** Counts the changes each observed property announces. */
class ChangeCounter : public Property::Observer
{
public:
    // Call this once the rig can hand out the property and before the step whose notifications are
    // to be counted.
    void observe(EngineRootRig& rig, const char* path)
    {
        Property* property = rig.property(path);
        property->addObserver(this);
        // Adding announces a property that has a value already; only later changes count.
        counts.erase(property->path());
    }
    // The key is the path the property reports itself, while the tests look counts up by the path
    // they passed to observe(); the two have to be the same text.
    void stateChanged(Property* property) override { ++counts[property->path()]; }

    // Reading a path that was never announced through operator[] yields 0, so a missing
    // notification shows up as a count of 0.
    std::map<std::string, int> counts;
};

/** Progress that also notes, at each report, which deck nodes the engine lists. */
class DeckWatchingProgress : public apptest::RecordingProgress
{
public:
    explicit DeckWatchingProgress(EngineRootRig& rig)
        : m_rig(rig)
    {
    }
    // Takes its snapshot inside the report, while the engine is between two steps. After the
    // assembly the list would hold all four decks and say nothing about order.
    void setProgress(float value, const QString& message) override
    {
        RecordingProgress::setProgress(value, message);
        decksListed.push_back(childrenOf(m_rig, "/Engine").filter(QRegularExpression(QStringLiteral("^Deck[0-9]$"))));
    }

    // Runs parallel to the recorded reports: entry i belongs to report i.
    std::vector<QStringList> decksListed;

private:
    EngineRootRig& m_rig;
};

// --- Assembly ---------------------------------------------------------------------------

TEST(EngineAssembly, TheSplashScreenHearsEveryStageInOrderAndNothingElse)
{
    EngineRootRig rig;
    // The rig only constructs here, so that the test can call initEngine() itself and hand in its
    // own progress object.
    rig.construct();
    DeckWatchingProgress progress(rig);
    rig.engine->initEngine(&progress, rig.views.get());

    // The order matters to the checks below: the four deck reports sit at indices 2 to 5, and
    // index 6 is the first report after the last deck.
    const std::vector<std::pair<float, QString>> expected = {
        {0.4f, QStringLiteral("Creating control layer ...")},
        {0.4f, QStringLiteral("Initializing Assignment system ...")},
        {0.45f, QStringLiteral("Creating deck ... 0")},
        {0.45f, QStringLiteral("Creating deck ... 1")},
        {0.45f, QStringLiteral("Creating deck ... 2")},
        {0.45f, QStringLiteral("Creating deck ... 3")},
        {0.5f, QStringLiteral("Creating assignments infrastructure ...")},
        {0.55f, QStringLiteral("Initializing MIDI subsystem ...")},
        {0.6f, QStringLiteral("Creating DSP ...")},
        {0.65f, QStringLiteral("Creating DSP ...")},
        {0.7f, QStringLiteral("Initializing audio device manager ...")},
        {0.75f, QStringLiteral("Updating observers...")},
    };
    // Fatal, because the loop below indexes the recorded reports by the expected size.
    ASSERT_EQ(progress.reports.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(progress.reports[i].first, expected[i].first);
        EXPECT_EQ(progress.reports[i].second.toStdString(), expected[i].second.toStdString());
    }
    // These stay empty when the engine reports each stage as a value together with its text, which
    // is the "nothing else" half of the test.
    EXPECT_TRUE(progress.values.empty());
    EXPECT_TRUE(progress.messages.empty());

    // "Creating deck ... i" comes before the node "Deck<i + 1>" exists.
    for (int i = 0; i < 4; ++i) {
        // The decks that must exist when deck i is announced. For i = 2 this is "Deck1,Deck2",
        // compared with the snapshot at index 4; for i = 0 the list is empty.
        QStringList before;
        for (int d = 1; d <= i; ++d)
            before << QStringLiteral("Deck%1").arg(d);
        EXPECT_EQ(progress.decksListed[size_t(2 + i)].join(',').toStdString(), before.join(',').toStdString())
            << "while reporting deck " << i;
    }
    // One report later the fourth deck has joined the list as well.
    EXPECT_EQ(progress.decksListed[6].join(',').toStdString(), "Deck1,Deck2,Deck3,Deck4");
}

TEST(EngineAssembly, TheEngineNodeListsItsPartsInTheOrderTheyWereMade)
{
    EngineRootRig rig;
    rig.assemble();

    // Persistent properties join the list when registered, between the nodes.
    const QStringList expected = {
        "Locations",
        "PellorInitialized",
        "Browser",
        "Preferences",
        "AssignmentLearner",
        "Deck1",
        "Deck2",
        "Deck3",
        "Deck4",
        "Master",
        "HyperFX",
        "Sequencer",
        "ToolBar",
        "WaveForm",
        "GigTimer",
        "GuiWindowActiveState",
        "GuiPid",
        "MixerMode",
        "ControllerDevicesControl",
        "Snapshots",
    };
    // Compared as one joined string, so that a failure shows the whole order. The persistent
    // properties in it, PellorInitialized, GuiWindowActiveState, GuiPid and MixerMode, follow each
    // other just as they do in the saved state file.
    EXPECT_EQ(childrenOf(rig, "/Engine").join(',').toStdString(), expected.join(',').toStdString());

    for (int deck = 1; deck <= 4; ++deck) {
        SCOPED_TRACE(deck);
        const std::string path = "/Engine/Deck" + std::to_string(deck);
        EXPECT_EQ(childrenOf(rig, path).join(',').toStdString(), "Deck,Mixer");
        EXPECT_TRUE(childrenOf(rig, path + "/Mixer").contains(QStringLiteral("FXRack")));
    }
    // The filter keeps other children of Preferences out of the comparison; the remaining names
    // must still be the four controls in ascending order.
    const QStringList calibrations =
        childrenOf(rig, "/Engine/Preferences").filter(QRegularExpression(QStringLiteral("^CalibrationControl")));
    EXPECT_EQ(calibrations.join(',').toStdString(),
              "CalibrationControl1,CalibrationControl2,CalibrationControl3,CalibrationControl4");
}

TEST(EngineAssembly, SupportedFileTypesAreTheAudioFilePatternsOfTheFileServices)
{
    EngineRootRig rig;
    // Construction alone is enough: the list is filled before initEngine() runs.
    rig.construct();

    // The filter text ends every pattern with ";"; the list keeps no empty last entry.
    const QString filter = QString::fromUtf8(getSupportedFilesList().toRawUTF8());
    // For example, "*.mp3;*.wav;" splits into two patterns and an empty rest, which SkipEmptyParts
    // drops. This check makes sure that the trailing separator, and with it the empty rest, really
    // occurs.
    ASSERT_TRUE(filter.endsWith(QLatin1Char(';')));
    const QStringList patterns = filter.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    // More than one pattern shows that the text was split at all; a wrong separator would leave a
    // single entry.
    ASSERT_GT(patterns.size(), 1);

    auto* list = rig.translator<StringListTranslator>("/Engine/SupportedFileTypes");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->getQStringList(), patterns);
    EXPECT_EQ(list->currentIdx(), 0);
    for (const QString& pattern : list->getQStringList())
        EXPECT_TRUE(pattern.startsWith(QLatin1String("*."))) << pattern.toStdString();
    EXPECT_TRUE(list->getQStringList().contains(QStringLiteral("*.mp3")));
    EXPECT_TRUE(list->getQStringList().contains(QStringLiteral("*.wav")));
}

// --- Tuning constants --------------------------------------------------------------------

TEST(EngineConstants, EffectSlotsPerDeckFollowTheConstantsFileOrTheBuiltInCopy)
{
    // One start of the engine: where its constants come from, how many effect slots each deck must
    // get, and which log line names the source.
    struct Case
    {
        const char* name;
        // Null: the program's own resource folder; empty: an application folder without
        // constants file.
        const char* constants;
        int perDeck;
        const char* logged;
    };
    // The last row loads a file that lacks NumFX and gets 4 slots, not the 5 of the built-in copy.
    // A file that is found is thus not filled up from that copy. The "NumFX 2" row also covers a
    // "#" line and both a space and a tab as separator.
    const Case cases[] = {
        {"shipped", nullptr, 5, "Constants file loaded from"},
        {"no file: built-in copy", "", 5, "Constants loaded from qrc!"},
        {"NumFX 2", "# two slots\n/Constants/NumFX 2\n/Constants/AdditionalGainDelay\t1.0\n", 2,
         "Constants file loaded from"},
        {"no NumFX", "/Constants/AdditionalGainDelay 1.0\n", 4, "Constants file loaded from"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so that no constants file is left over from the case before.
        ApplicationFolder folder;
        if (c.constants != nullptr && *c.constants != '\0')
            folder.writeConstants(c.constants);
        // Without a built-in copy the engine would end the program; here it goes on.
        const bool aborts = Pellor::setFatalErrorsAbort(false);
        // Capturing starts before the rig exists, so messages logged during construction are
        // counted too.
        LogCapture log;
        EngineRootRig rig(c.constants != nullptr ? folder.bin() : QString());
        rig.assemble();
        // Puts back the setting that was in force before, since it would otherwise carry over into
        // the tests that follow.
        Pellor::setFatalErrorsAbort(aborts);

        EXPECT_EQ(log.count(QStringLiteral("could not be loaded")), 0);
        // Exactly once: the source is named, and the constants are not loaded a second time during
        // the assembly.
        EXPECT_EQ(log.count(QString::fromLatin1(c.logged)), 1);
        if (c.constants != nullptr && *c.constants != '\0') {
            // The message quotes the full path, which proves that the file in the temporary folder
            // was used and not another one found elsewhere.
            EXPECT_EQ(log.count(QStringLiteral("\"%1\" successfully !").arg(folder.constantsFile())), 1);
        }
        EXPECT_EQ(rig.engine->effectsPerDeck(), c.perDeck);
        for (int deck = 1; deck <= 4; ++deck) {
            SCOPED_TRACE(deck);
            EXPECT_EQ(effectSlotsOf(rig, deck), c.perDeck);
            // The highest slot, such as FX2 for two slots. Finding its Mix control shows that the
            // slot was really built and is more than a name in the rack's list.
            const std::string last =
                "/Engine/Deck" + std::to_string(deck) + "/Mixer/FXRack/FX" + std::to_string(c.perDeck);
            EXPECT_NE(rig.translator<NormalizedFloatTranslator>((last + "/Mix").c_str()), nullptr);
        }
    }
}

TEST(EngineConstants, TheApplicationPathSettingIsCleanedBeforeTheLocationsUseIt)
{
    ApplicationFolder folder;
    // The value 3 differs from the 5 of the built-in copy and from the 4 used without NumFX, so
    // reading it back proves that this file was loaded.
    folder.writeConstants("/Constants/NumFX 3\n");
    const QString clean = folder.bin();
    const QString parent = QFileInfo(clean).path();
    // The "dot dot" row passes through a folder "other" that is never created, so the path has to
    // be cleaned as text and not by asking the file system. The doubled separators also include
    // one at the end, which must go too.
    const struct
    {
        const char* name;
        QString setting;
        QString expected;
    } cases[] = {
        {"clean", clean, clean},
        {"dot", parent + "/./bin", clean},
        {"dot dot", parent + "/other/../bin", clean},
        {"doubled separators", parent + "//bin//", clean},
        {"empty", QString(), QCoreApplication::applicationDirPath()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineRootRig rig(c.setting);
        rig.construct();
        EXPECT_EQ(rig.engine->applicationPath().toStdString(), c.expected.toStdString());
        EXPECT_EQ(rig.text("/Engine/Locations/VstHost32Executable").toStdString(),
                  (c.expected + "/PellorVstHost32").toStdString());
        // An empty setting falls back to the folder of the test program, where the constants
        // written above do not apply.
        if (!c.setting.isEmpty()) {
            EXPECT_EQ(rig.text("/Constants/NumFX").toStdString(), "3") << "the constants of the cleaned folder";
        }
    }
}

// --- Engine state file -------------------------------------------------------------------

TEST(EngineState, SaveStateOnWritesTheEngineNodeAndOffWritesNothing)
{
    EngineRootRig rig;
    rig.assemble();
    // Without this check a file left from elsewhere could pass for the one saved below.
    ASSERT_FALSE(QFile::exists(rig.stateFile())) << "a fresh user has no engine state";

    // The save happens within the toggle itself; the next line already expects the file.
    setTwoState(rig, "/Engine/SaveState", true);
    ASSERT_TRUE(QFile::exists(rig.stateFile()));
    const QByteArray saved = readFile(rig.stateFile());
    QDomDocument document;
    ASSERT_TRUE(document.setContent(saved));
    EXPECT_EQ(document.documentElement().tagName().toStdString(), "StateXML");
    EXPECT_EQ(document.documentElement().attribute("rev").toStdString(), "1.0.0");
    // Takes the first child whatever its tag is, so the tag, the name and the absence of a sibling
    // are checked separately.
    const QDomElement engine = document.documentElement().firstChildElement();
    EXPECT_EQ(engine.tagName().toStdString(), "subset");
    EXPECT_EQ(engine.attribute("name").toStdString(), "Engine");
    EXPECT_TRUE(engine.nextSiblingElement().isNull()) << "the engine node is the only root";
    // The persistent properties, and none of the others.
    EXPECT_EQ(savedEngineStates(saved).join(',').toStdString(),
              "PellorInitialized,GuiWindowActiveState,GuiPid,MixerMode");

    // The file is removed first, so that a save caused by switching off would show up as a new
    // file.
    ASSERT_TRUE(QFile::remove(rig.stateFile()));
    setTwoState(rig, "/Engine/SaveState", false);
    EXPECT_FALSE(QFile::exists(rig.stateFile())) << "switching the trigger off saves nothing";
}

TEST(EngineState, ASecondStartRestoresThePersistentPropertiesAndNotifiesEachOnce)
{
    // Lies two levels below the engine node, so the test also covers the saving and restoring of
    // nested nodes.
    const char* const showClock = "/Engine/Deck2/Deck/ShowClock";
    QByteArray saved;
    {
        EngineRootRig first;
        first.assemble();
        // Each value set in this block differs from the one a fresh start has; otherwise a
        // restored value could not be told from an initial one.
        setTwoState(first, "/Engine/MixerMode", false);
        setTwoState(first, "/Engine/PellorInitialized", true);
        setTwoState(first, "/Engine/GuiWindowActiveState", true);
        first.translator<StringTranslator>("/Engine/GuiPid")->setString(QStringLiteral("1234"));
        // Not saved with the engine: the next start must not take these over.
        setTwoState(first, "/Engine/MidiPanic", true);
        setTwoState(first, "/Engine/WriteMetaData", false);
        setTwoState(first, "/Engine/ReadMetaData", false);
        setTwoState(first, "/Engine/BlockEffectUpdates", true);
        setTwoState(first, showClock, true);
        setTwoState(first, "/Engine/SaveState", true);
        saved = readFile(first.stateFile());
        ASSERT_TRUE(savedEngineStates(saved).contains(QStringLiteral("GuiPid"))) << "saved, yet never restored";
        // Ends the first engine before the second is created, so the two do not exist at the same
        // time. The saved bytes were read before this and are handed on in memory.
        first.destroy();
    }

    // Declared first, so it outlives the rig that reports to it.
    ChangeCounter counter;
    EngineRootRig second;
    // The rig already knows the path of its state file but has no engine yet, so the file is in
    // place before anything can read it.
    writeFile(second.stateFile(), saved);
    second.construct();
    const char* const restored[] = {"/Engine/MixerMode", "/Engine/PellorInitialized", "/Engine/GuiWindowActiveState",
                                    showClock};
    // Observers are attached between construct() and assemble(): late enough to reach the
    // properties, early enough to hear what restoring announces.
    for (const char* path : restored)
        counter.observe(second, path);
    second.assemble();

    EXPECT_EQ(second.text("/Engine/MixerMode").toStdString(), "External");
    EXPECT_EQ(second.text("/Engine/PellorInitialized").toStdString(), "Yes");
    EXPECT_EQ(second.text("/Engine/GuiWindowActiveState").toStdString(), "On");
    EXPECT_EQ(second.text(showClock).toStdString(), "Show");
    EXPECT_EQ(second.text("/Engine/GuiPid").toStdString(), "") << "the process id is never taken over";
    // This and the next three are the opposite of what the first run set, so taking any of them
    // over from the file would show.
    EXPECT_EQ(second.text("/Engine/MidiPanic").toStdString(), "No");
    EXPECT_EQ(second.text("/Engine/WriteMetaData").toStdString(), "Yes");
    EXPECT_EQ(second.text("/Engine/ReadMetaData").toStdString(), "Yes");
    EXPECT_EQ(second.text("/Engine/BlockEffectUpdates").toStdString(), "No");
    // The trigger was on while the file was written, yet it must start off.
    EXPECT_FALSE(twoState(second, "/Engine/SaveState"));
    EXPECT_GT(second.translator<StringListTranslator>("/Engine/SupportedFileTypes")->numStrings(), 1);
    // A count of 2 or more would mean that observers hear a property more than once during the
    // assembly; 0 would mean that they miss the restored value.
    for (const char* path : restored)
        EXPECT_EQ(counter.counts[path], 1) << path << ": heard once, at the end of the assembly";
}

TEST(EngineState, AMissingOrUnreadableStateFileStartsFromTheInitialValuesAndIsWrittenAnew)
{
    // A whole file that would restore other values, and damaged copies of it.
    QByteArray whole;
    {
        EngineRootRig first;
        first.assemble();
        setTwoState(first, "/Engine/MixerMode", false);
        setTwoState(first, "/Engine/PellorInitialized", true);
        setTwoState(first, "/Engine/GuiWindowActiveState", true);
        setTwoState(first, "/Engine/SaveState", true);
        whole = readFile(first.stateFile());
    }
    // The 8 is the length of "</state>", so the cut falls right behind the first complete value.
    // If the tag is not found, indexOf() gives -1 and the sum is 7, which the next line rejects.
    const int afterFirstState = whole.indexOf("</state>", whole.indexOf("PellorInitialized")) + 8;
    ASSERT_GT(afterFirstState, 8);
    // The row cut after a saved value matters most: it holds a complete PellorInitialized that is
    // switched on, in a document that never closes. A reader that applied values while parsing
    // would take it over, whereas the checks below expect "No".
    const struct
    {
        const char* name;
        bool exists;
        QByteArray content;
    } cases[] = {
        {"missing", false, {}},
        {"empty", true, {}},
        {"not XML", true, "this is not a state file <<<"},
        {"cut after a saved value", true, whole.left(afterFirstState)},
        {"cut in half", true, whole.left(whole.size() / 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineRootRig rig;
        // The "empty" case does write a file of zero bytes, which sets it apart from "missing".
        if (c.exists)
            writeFile(rig.stateFile(), c.content);
        {
            LogCapture quiet;
            rig.assemble();
        }
        EXPECT_EQ(rig.text("/Engine/MixerMode").toStdString(), "Internal");
        EXPECT_EQ(rig.text("/Engine/PellorInitialized").toStdString(), "No");
        EXPECT_EQ(rig.text("/Engine/GuiWindowActiveState").toStdString(), "Off");
        EXPECT_EQ(rig.text("/Engine/GuiPid").toStdString(), "");
        // The number of effect slots comes from the constants, so a damaged state file must leave
        // it alone.
        EXPECT_EQ(rig.engine->effectsPerDeck(), 5);

        setTwoState(rig, "/Engine/MixerMode", false);
        setTwoState(rig, "/Engine/SaveState", true);
        const QByteArray written = readFile(rig.stateFile());
        QDomDocument document;
        // The new document has to parse as a whole, so nothing of the damaged content may remain
        // in the file.
        ASSERT_TRUE(document.setContent(written)) << written.toStdString();
        EXPECT_EQ(document.documentElement().attribute("rev").toStdString(), "1.0.0");
        EXPECT_TRUE(savedEngineStates(written).contains(QStringLiteral("MixerMode")));
    }
}

TEST(EngineState, AutoSetupKnownDevicesSwitchesAutoDetectOn)
{
    const char* const autoSetup = "/Engine/Preferences/AutoSetupKnownDevices";
    const char* const autoDetect = "/Engine/ControllerDevicesControl/AutoDetect";
    // The column savedAutoSetup has no effect in the row that does not save first.
    const struct
    {
        const char* name;
        bool saveFirst;
        bool savedAutoSetup;
        bool autoDetectOn;
    } cases[] = {
        // The preference starts on for a user who never ran the program.
        {"first start", false, false, true},
        {"saved on", true, true, true},
        {"saved off", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray saved;
        if (c.saveFirst) {
            // This rig ends with the block, before the one under test is created; only the saved
            // bytes pass between them.
            EngineRootRig first;
            first.assemble();
            setTwoState(first, autoSetup, c.savedAutoSetup);
            setTwoState(first, "/Engine/SaveState", true);
            saved = readFile(first.stateFile());
            // An empty read would become an empty state file, and the next engine would start from
            // its initial values. The "saved on" case would then pass without having restored
            // anything.
            ASSERT_FALSE(saved.isEmpty());
        }
        EngineRootRig rig;
        if (c.saveFirst)
            writeFile(rig.stateFile(), saved);
        rig.assemble();
        EXPECT_EQ(twoState(rig, autoSetup), c.saveFirst ? c.savedAutoSetup : true);
        // The "saved off" row shows that AutoDetect follows the preference and is not simply on
        // after each start.
        EXPECT_EQ(twoState(rig, autoDetect), c.autoDetectOn);
    }
}

// --- Teardown ----------------------------------------------------------------------------

TEST(EngineTeardown, TheEndLogsItsStepsInOrderWhetherOrNotTheEngineWasAssembled)
{
    const QString prefix = QString::fromLatin1(kTeardown);
    const QStringList expected = {prefix,
                                  prefix + " Deleting singletons...",
                                  prefix + " Stopping all threads ?!...",
                                  prefix + " Deallocating Manager...",
                                  prefix + " Deleting EngineHandler...",
                                  prefix + " Done."};
    // The same six lines are expected both times, so the teardown must also work on an engine
    // whose initEngine() never ran.
    for (const bool assembled : {false, true}) {
        SCOPED_TRACE(assembled ? "assembled" : "constructed only");
        EngineRootRig rig;
        if (assembled)
            rig.assemble();
        else
            rig.construct();
        // Starts after the assembly, so that the captured lines come from the teardown alone.
        LogCapture log;
        rig.destroy();
        EXPECT_EQ(rig.engine.get(), nullptr);
        EXPECT_EQ(teardownLines(log).join('\n').toStdString(), expected.join('\n').toStdString());
    }
}

// Last in the file: should the end crash, the other tests have reported.
TEST(EngineTeardown, TheEndWhileEveryDeckIsStillLoadingCompletesInOrder)
{
    enginetest::TestFolder folder;
    const SyntheticTracks::Track track = SyntheticTracks::generate(SyntheticTracks::Kind::Click, 120.0, 4.0);
    const juce::File file = folder.file("end.wav");
    ASSERT_TRUE(enginetest::writeWav(file, track.left, track.right));
    const QString prefix = QString::fromLatin1(kTeardown);
    const QStringList expected = {prefix,
                                  prefix + " Deleting singletons...",
                                  prefix + " Stopping all threads ?!...",
                                  prefix + " Deallocating Manager...",
                                  prefix + " Deleting EngineHandler...",
                                  prefix + " Done."};
    // Returns the path as a byte array by value, for example "/Engine/Deck2/Deck/Play" for deck 2.
    // The callers use constData() within the same expression, while that temporary is still alive.
    auto deckPath = [](int deck, const char* name) {
        return QStringLiteral("/Engine/Deck%1/Deck/%2").arg(deck).arg(QLatin1String(name)).toUtf8();
    };

    // The loaders report to the control objects from their own threads until the engine
    // mutes its broadcaster; the end must not race them. Each round ends at another moment
    // of the loading.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        EngineRootRig rig;
        PellorEngine* engine = rig.assemble();
        // The buffer size given here matches the 256 samples in each channel and the 256 frames
        // passed to audio().
        PellorAudioInfo info;
        info.sampleRate = 44100;
        info.bufferSize = 256;
        engine->setAudioInfo(&info);
        std::vector<float> channels[4];
        for (std::vector<float>& channel : channels)
            channel.assign(256, 0.0f);
        // Plays the part of the audio device for one block. Channels 0 and 1 are the master pair,
        // 2 and 3 the cue pair; the deck and device arrays hold null pointers, as nothing is
        // connected there. It then calls idle() on the same thread.
        auto render = [&] {
            float* master[2] = {channels[0].data(), channels[1].data()};
            float* cue[2] = {channels[2].data(), channels[3].data()};
            float* deckOutputs[8] = {};
            float* deckInputs[8] = {};
            const float* deviceInputs[8] = {};
            engine->audio(master, deckOutputs, cue, deckInputs, deviceInputs, 256);
            engine->idle();
        };

        // Setting the name of the track starts loading it. The four decks get the same file one
        // after the other, without waiting for the one before.
        for (int deck = 1; deck <= 4; ++deck)
            rig.translator<StringTranslator>(deckPath(deck, "TrackName").constData())
                ->setString(QString::fromStdString(file.getFullPathName().toStdString()));
        bool playing = false;
        // A deck found not playing is switched on again in each pass, since an earlier switch may
        // not have lasted. The loop ends after a pass that finds all four already on. With the
        // pause of 500 microseconds, 20000 passes allow at least 10 seconds before giving up.
        for (int pass = 0; pass < 20000 && !playing; ++pass) {
            playing = true;
            for (int deck = 1; deck <= 4; ++deck) {
                auto* play = rig.translator<TwoStateTranslator>(deckPath(deck, "Play").constData());
                ASSERT_NE(play, nullptr);
                if (!play->state()) {
                    play->toggle(true);
                    playing = false;
                }
            }
            render();
            QThread::usleep(500);
        }
        ASSERT_TRUE(playing);
        // Shifts the moment of the end: the rounds render 0, 10, 20, 30 and 40 further blocks.
        // There is no pause here, so the last round adds 40 * 256 = 10240 frames as fast as they
        // can be computed.
        for (int block = 0; block < 10 * round; ++block)
            render();

        LogCapture log;
        // Destroyed explicitly, while the capture is still running; leaving it to the end of the
        // scope would log the steps after the capture is gone.
        rig.destroy();
        EXPECT_EQ(teardownLines(log).join('\n').toStdString(), expected.join('\n').toStdString());
    }
}

} // namespace EngineAssemblyTest_cpp
