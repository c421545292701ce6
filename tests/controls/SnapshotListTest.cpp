// The snapshot list: the built-ins and the user's files at start-up, matched with the list
// saved in the engine state across a restart; adding from the live values, duplicating
// and deleting, each with its file in a real user folder; the names new files take; and
// the folder that cannot be made.
#include "tests/common/LogCapture.h"
#include "tests/controls/support/SnapshotListHarness.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDomDocument>
#include <QFileInfo>
#include <QTemporaryDir>

#include <string>
#include <utility>
#include <vector>

namespace SnapshotListTest_cpp {

using namespace controlstest;

// Deck arguments count from zero while the names count from one, so index 0 is deck 1 and index 1
// is deck 2.
const std::string kDeck1High = controls::mixerPropertyPath(0, "EqHigh");
const std::string kDeck2Volume = controls::mixerPropertyPath(1, "Volume");

QString userFile(const QTemporaryDir& folder, const QString& name)
{
    return folder.path() + "/" + name;
}

/** The "name" and "value" attributes of a snapshot file's "snap" elements, in file order. */
std::vector<std::pair<std::string, float>> snapValues(const QString& path)
{
    QFile file(path);
    QDomDocument document;
    // A file that cannot be opened or parsed gives an empty list, so a caller sees the failure as
    // a wrong count or order of values instead of a crash.
    if (!file.open(QIODevice::ReadOnly) || !document.setContent(&file))
        return {};
    std::vector<std::pair<std::string, float>> values;
    // The walk takes the root's direct children called snap and passes over anything else, such as
    // the enable elements a built-in file also carries.
    for (QDomElement e = document.documentElement().firstChildElement("snap"); !e.isNull();
         e = e.nextSiblingElement("snap"))
        values.emplace_back(e.attribute("name").toStdString(), e.attribute("value").toFloat());
    return values;
}

/** A user file as Add writes it, with deck 2's volume stored as volume. */
QByteArray userSnapshotBytes(float volume)
{
    // The folder and the rig exist just for this call. The rig is declared second and so goes
    // first, while its folder still exists, and the bytes returned are a copy that outlives both.
    QTemporaryDir scratch;
    SnapshotListMapRig r(scratch.path());
    // The volume must be set before the add, because adding stores what the properties hold at
    // that moment. In a folder without user files the new name is snap25, the first after the 24
    // built-ins.
    setValueAt(r.map.get(), kDeck2Volume, volume);
    r.list.add();
    return snapshotListFileBytes(userFile(scratch, "snap25"));
}

// ---------------------------------------------------------------------------------------
// Start-up

TEST(SnapshotListStart, AFirstStartListsTheTwentyFourBuiltInsInNameOrder)
{
    QTemporaryDir user;
    // The capture has to exist before the rig, since the list is loaded and announced while the
    // rig is constructed.
    LogCapture log;
    SnapshotListMapRig r(user.path());
    const QStringList order = builtInSnapshotOrder();
    EXPECT_EQ(r.list.entries(), order);
    const QStringList announced = log.messages().filter("Buildin Snapshots:");
    ASSERT_EQ(announced.size(), 1);
    QStringList quoted;
    // The announcement is expected to quote the names and join them with a comma and a space, in
    // list order. Searching for the joined text checks the order as well as the presence of the
    // names.
    for (const QString& name : order)
        quoted << "\"" + name + "\"";
    EXPECT_TRUE(announced[0].contains(quoted.join(", "))) << announced[0].toStdString();
    EXPECT_TRUE(r.list.control->missingFiles().isEmpty());
    EXPECT_TRUE(QDir(user.path()).entryList(QDir::Files).isEmpty()) << "reading writes nothing";

    for (int n = 1; n <= 24; ++n) {
        SCOPED_TRACE(n);
        const QString name = QStringLiteral("snap%1").arg(n);
        Snapshot* snapshot = r.list.snapshot(name);
        ASSERT_NE(snapshot, nullptr);
        // This is the same number as the snap elements counted in the file below, so comparing the
        // values by name covers the whole snapshot.
        EXPECT_EQ(snapshot->unitCount(), 163);
        EXPECT_FALSE(SnapshotRig::isOn(snapshot, "FileMissing"));
        EXPECT_TRUE(SnapshotRig::isOn(snapshot, "FX")) << "the file's enable elements were read";
        // Odd built-ins are switched on for deck B and even ones for deck C, so snap1 has DeckB on
        // and DeckC off, and snap2 the reverse.
        EXPECT_EQ(SnapshotRig::isOn(snapshot, "DeckB"), n % 2 == 1);
        EXPECT_EQ(SnapshotRig::isOn(snapshot, "DeckC"), n % 2 == 0);
        EXPECT_TRUE(r.list.control->userFileOf(snapshot).isEmpty());
        // Each node holds the values of the file of its name.
        const std::vector<std::pair<std::string, float>> file = snapValues(":/BuildInSnapShots/" + name);
        ASSERT_EQ(file.size(), 163u);
        for (const auto& value : file)
            ASSERT_FLOAT_EQ(SnapshotRig::stored(snapshot, value.first), value.second) << value.first;
    }
    // The initial state is a snapshot too, but it lives beside the list and not in it. It must not
    // show up as an entry that could be selected or deleted.
    EXPECT_EQ(r.list.control->initialSnapshot()->path(), "/Engine/Snapshots/InitialState");
    EXPECT_FALSE(r.list.entries().contains("InitialState"));
}

TEST(SnapshotListStart, UserFilesFollowTheBuiltInsAndOnlySnapshotFilesOfTheVersionAreListed)
{
    QTemporaryDir user;
    // One well-formed file serves as the base for the variants below. Each refused file then
    // differs from an accepted one in a single respect: its version, its completeness or its name.
    // Only notes.txt is no snapshot at all.
    const QByteArray good = userSnapshotBytes(0.25f);
    // The files are written out of name order on purpose: snap31 comes first here and Snap30 first
    // in the expected list, so the order cannot come from the sequence of writing.
    ASSERT_TRUE(writeSnapshotListFile(userFile(user, "snap31"), good));
    ASSERT_TRUE(writeSnapshotListFile(userFile(user, "Snap30"), good));
    ASSERT_TRUE(writeSnapshotListFile(userFile(user, "notes.txt"), "not a snapshot"));
    ASSERT_TRUE(
        writeSnapshotListFile(userFile(user, "newer"), QByteArray(good).replace("rev=\"1.0.0\"", "rev=\"2.0.0\"")));
    // Half of the bytes leaves the root element unclosed, so the document does not parse and the
    // file is passed over.
    ASSERT_TRUE(writeSnapshotListFile(userFile(user, "torn"), good.left(good.size() / 2)));
    // From before user files stopped taking built-in names: the built-in keeps the name.
    ASSERT_TRUE(writeSnapshotListFile(userFile(user, "snap3"), good));

    LogCapture log;
    SnapshotListMapRig r(user.path());
    const QStringList expected = builtInSnapshotOrder() + QStringList {"Snap30", "snap31"};
    EXPECT_EQ(r.list.entries(), expected);
    // The count of one belongs to the user's snap3. The other refused files must not produce this
    // line, because their names do not clash with anything.
    EXPECT_EQ(log.count("is not listed: the name"), 1);
    Snapshot* mine = r.list.snapshot("snap31");
    ASSERT_NE(mine, nullptr);
    EXPECT_FLOAT_EQ(SnapshotRig::stored(mine, kDeck2Volume), 0.25f);
    EXPECT_EQ(r.list.control->userFileOf(mine), userFile(user, "snap31"));
    // The user's snap3 stores 0.25 for this volume and the built-in stores 1.0, so the value tells
    // which of the two files was read.
    EXPECT_FLOAT_EQ(SnapshotRig::stored(r.list.snapshot("snap3"), kDeck2Volume), 1.0f) << "the built-in";
    EXPECT_TRUE(r.list.control->userFileOf(r.list.snapshot("snap3")).isEmpty());
}

// ---------------------------------------------------------------------------------------
// A restart

TEST(SnapshotListRestart, TheSavedOrderSettingsAndMissingFilesComeBack)
{
    QTemporaryDir user;
    QTemporaryDir state;
    const QString saved = state.path() + "/Engine.xml";
    {
        // The inner scope is the first run: the rig is gone before the files are changed and
        // before the second rig starts from the saved state.
        SnapshotListMapRig r(user.path());
        setValueAt(r.map.get(), kDeck2Volume, 0.3f);
        r.list.add(); // snap25
        setValueAt(r.map.get(), kDeck2Volume, 0.6f);
        r.list.add(); // snap26
        // The first 24 entries are the built-ins, so mid(24) leaves just what was added.
        ASSERT_EQ(r.list.entries().mid(24), (QStringList {"snap25", "snap26"}));
        Snapshot* first = r.list.snapshot("snap25");
        auto* name = dynamic_cast<StringTranslator*>(SnapshotRig::property(first, "Name")->translator());
        name->setString("Mine");
        // A user file holds values but no enable elements. These switches and the name set above
        // can therefore come back only through the saved engine state.
        SnapshotRig::enable(first, {"DeckB", "Volume", "Latch"});
        r.list.remove(r.list.indexOf("snap5")); // a built-in leaves the list for this run
        ASSERT_TRUE(r.save(saved));
    }
    // Between the runs the folder and the saved list drift apart both ways: snap26 is listed
    // without a file, and snap40 is a file without an entry.
    ASSERT_TRUE(QFile::remove(userFile(user, "snap26")));
    ASSERT_TRUE(writeSnapshotListFile(userFile(user, "snap40"), userSnapshotBytes(0.9f)));

    SnapshotListMapRig r(user.path(), saved);
    // The saved list holds the built-ins without snap5, then snap25 and snap26. Files it does not
    // name are appended: snap5 returns because its built-in file still exists, but at the end
    // instead of in its old place, and snap40 follows it.
    QStringList expected = builtInSnapshotOrder();
    expected.removeAll("snap5");
    expected << "snap25"
             << "snap26"
             << "snap5"
             << "snap40";
    EXPECT_EQ(r.list.entries(), expected) << "saved entries keep their places, the others follow, built-ins first";

    Snapshot* first = r.list.snapshot("snap25");
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(SnapshotRig::isOn(first, "FileMissing")) << "the entry was matched with its file by name";
    EXPECT_FLOAT_EQ(SnapshotRig::stored(first, kDeck2Volume), 0.3f);
    auto* name = dynamic_cast<StringTranslator*>(SnapshotRig::property(first, "Name")->translator());
    EXPECT_EQ(name->string(), QString("Mine"));
    EXPECT_TRUE(SnapshotRig::isOn(first, "DeckB"));
    EXPECT_TRUE(SnapshotRig::isOn(first, "Volume"));
    EXPECT_TRUE(SnapshotRig::isOn(first, "Latch"));

    Snapshot* gone = r.list.snapshot("snap26");
    ASSERT_NE(gone, nullptr) << "an entry without file keeps its node";
    EXPECT_TRUE(SnapshotRig::isOn(gone, "FileMissing"));
    // Without its file the entry has no values to apply, so its Active switch is locked along with
    // the flag being raised.
    EXPECT_FALSE(SnapshotRig::switchOf(gone, "Active")->editable());
    EXPECT_EQ(r.list.control->missingFiles(), QStringList {"snap26"});
    EXPECT_FLOAT_EQ(SnapshotRig::stored(r.list.snapshot("snap40"), kDeck2Volume), 0.9f);

    // The missing name is never handed out again, nor are the ones listed or on disk.
    EXPECT_EQ(r.list.control->getSnapFileName(), QDir(user.path()).absolutePath() + "/snap27");
    // snap25 is listed and snap26 is missing but still listed, so the add lands on snap27. Using
    // snap26 would put a new mix behind the settings of the lost one.
    r.list.add();
    EXPECT_TRUE(QFileInfo::exists(userFile(user, "snap27")));
    EXPECT_FALSE(QFileInfo::exists(userFile(user, "snap26")));
}

TEST(SnapshotListRestart, AListedFileThatIsDamagedIsRefusedWithOneLineAndFlagged)
{
    QTemporaryDir user;
    QTemporaryDir state;
    const QString saved = state.path() + "/Engine.xml";
    {
        SnapshotListMapRig r(user.path());
        r.list.add();
        ASSERT_TRUE(r.save(saved));
    }
    // The text breaks off inside a tag, so the name still matches the saved entry but the content
    // cannot be parsed. That separates this case from a file that is simply gone.
    ASSERT_TRUE(writeSnapshotListFile(userFile(user, "snap25"), "<Snapshot rev=\"1.0.0\"><snap name="));

    LogCapture log;
    SnapshotListMapRig r(user.path(), saved);
    Snapshot* torn = r.list.snapshot("snap25");
    ASSERT_NE(torn, nullptr);
    // Counting the full path catches any message that mentions the file, whatever its wording. A
    // second report from another stage of loading would make this two.
    EXPECT_EQ(log.count(userFile(user, "snap25")), 1) << log.messages().join("\n").toStdString();
    EXPECT_TRUE(SnapshotRig::isOn(torn, "FileMissing")) << "its values are not the file's: it cannot be applied";
    EXPECT_EQ(r.list.entries().last(), QString("snap25"));
}

// ---------------------------------------------------------------------------------------
// Adding

TEST(SnapshotListAdd, TheLiveValuesBecomeTheNextFreeUserFile)
{
    struct Case
    {
        const char* what;
        // Any number above zero makes the test run a first rig, save its list and start the second
        // rig from it. With 3, the names snap25 to snap27 are in that list.
        int addedBefore;           ///< snapshots added in a run before, whose list was saved
        QStringList goneFiles;     ///< their files removed before the restart
        QStringList unlistedFiles; ///< user files no list names
        const char* deletedBuiltIn;
        const char* expected;
    };
    // A name is taken if it is a built-in's, if the list holds it or if a file has it; the lowest
    // free number wins. In the third case snap27 has lost its file but is still listed, so the
    // answer is snap28. In the last case only snap26 exists on disk, so snap25 is free and is used
    // before snap27.
    const std::vector<Case> cases = {
        {"an empty folder: after the built-in names", 0, {}, {}, nullptr, "snap25"},
        {"user files snap25 and snap26", 0, {}, {"snap25", "snap26"}, nullptr, "snap27"},
        {"snap27 missing, snap25 and snap26 present", 3, {"snap27"}, {}, nullptr, "snap28"},
        {"a built-in left the list: its name stays taken", 0, {}, {}, "snap2", "snap25"},
        {"a gap in the user files is filled", 0, {}, {"snap26"}, nullptr, "snap25"},
    };
    const QByteArray bytes = userSnapshotBytes(0.5f);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        QTemporaryDir user;
        QTemporaryDir state;
        QString saved;
        if (test.addedBefore > 0) {
            saved = state.path() + "/Engine.xml";
            // This rig ends with the enclosing block, so the files are removed and written below
            // while no list is running on the folder.
            SnapshotListMapRig before(user.path());
            for (int n = 0; n < test.addedBefore; ++n)
                before.list.add();
            ASSERT_TRUE(before.save(saved));
        }
        for (const QString& name : test.goneFiles)
            ASSERT_TRUE(QFile::remove(userFile(user, name)));
        for (const QString& name : test.unlistedFiles)
            ASSERT_TRUE(writeSnapshotListFile(userFile(user, name), bytes));
        SnapshotListMapRig r(user.path(), saved);
        // This checks the setup: the removed files must be known as missing before the add, or the
        // snap28 case would not test what it says.
        ASSERT_EQ(r.list.control->missingFiles(), test.goneFiles);
        if (test.deletedBuiltIn != nullptr)
            r.list.remove(r.list.indexOf(test.deletedBuiltIn));

        // The count is taken after the built-in was removed, so in that case it goes from 23 to 24
        // and not from 24 to 25.
        const int listed = r.list.entries().size();
        // One third has no exact decimal form. The file keeps it as 0.333333, about eleven float
        // steps away, while EXPECT_FLOAT_EQ allows four, so the check below passes only if the
        // snapshot kept the live float itself.
        setValueAt(r.map.get(), kDeck1High, 1.0f / 3.0f);
        r.list.add();
        EXPECT_EQ(r.list.entries().size(), listed + 1);
        EXPECT_EQ(r.list.entries().last(), QString(test.expected));
        const QString path = userFile(user, test.expected);
        ASSERT_TRUE(QFileInfo::exists(path));
        Snapshot* added = r.list.snapshot(test.expected);
        ASSERT_NE(added, nullptr);
        EXPECT_EQ(r.list.control->userFileOf(added), QDir(user.path()).absolutePath() + "/" + test.expected);
        EXPECT_FLOAT_EQ(SnapshotRig::stored(added, kDeck1High), 1.0f / 3.0f) << "it stores the live values";
        EXPECT_TRUE(r.list.announced());
        EXPECT_EQ(r.list.announcements.count, 1);
        EXPECT_TRUE(r.list.commandsEditable());
    }
}

TEST(SnapshotListAdd, TheFileHoldsEveryUnitInModuleOrderIndentedByFourSpaces)
{
    QTemporaryDir user;
    SnapshotListMapRig r(user.path());
    setValueAt(r.map.get(), kDeck1High, 1.0f / 3.0f);
    r.list.add();
    const QString path = userFile(user, "snap25");
    std::vector<std::string> names;
    for (const auto& value : snapValues(path))
        names.push_back(value.first);
    // The argument is the number of effect slots per deck. Comparing whole vectors fails on a unit
    // that is absent, doubled or out of place, not just on a wrong name.
    EXPECT_EQ(names, snapshotUnitPaths(5));
    const QByteArray text = snapshotListFileBytes(path);
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Snapshot rev=\"1.0.0\">\n    <snap "))
        << text.left(120).toStdString();
    EXPECT_TRUE(text.contains("<snap name=\"" + QByteArray(kDeck1High.c_str()) + "\" value=\"0.333333\"/>"));
    EXPECT_TRUE(text.endsWith("</Snapshot>\n"));
    EXPECT_FALSE(text.contains("<enable")) << "decks and groups are the engine state's";
    // Nothing else is left in the folder: the file was written whole and renamed.
    EXPECT_EQ(QDir(user.path()).entryList(QDir::Files | QDir::Hidden), QStringList {"snap25"});
}

TEST(SnapshotListAdd, AFileThatCannotBeWrittenIsReportedOnceAndNotAnnounced)
{
    QTemporaryDir scratch;
    // A plain file stands where the parent folder would have to be, so creating the folder fails
    // whatever rights the user running the tests has.
    ASSERT_TRUE(writeSnapshotListFile(scratch.path() + "/plain", "a file, not a folder"));
    const QString folder = scratch.path() + "/plain/Snapshots";
    LogCapture log;
    SnapshotListMapRig r(folder);
    EXPECT_EQ(log.count("Pellor was not able to create the folder '"), 1);
    EXPECT_EQ(log.count("SnapshotControl: Pellor was not able to find the folder '"), 1);
    EXPECT_TRUE(r.list.entries().isEmpty()) << "without the folder nothing is loaded";

    // The start-up messages are dropped so that the count below belongs to the add alone.
    log.clear();
    r.list.add();
    const QString path = folder + "/snap25";
    EXPECT_EQ(log.count(path), 1) << log.messages().join("\n").toStdString();
    EXPECT_FALSE(r.list.announced());
    EXPECT_EQ(r.list.announcements.count, 0);
    EXPECT_TRUE(r.list.commandsEditable());
    // No built-in was loaded in this run, yet the name is snap25 and not snap1: the built-in names
    // stay reserved even when the list is empty.
    EXPECT_EQ(r.list.entries(), QStringList {"snap25"}) << "it serves this run";
    // The entry has values in memory but no file behind it, so none is reported for it.
    EXPECT_TRUE(r.list.control->userFileOf(r.list.snapshot("snap25")).isEmpty());
}

// ---------------------------------------------------------------------------------------
// Duplicating

TEST(SnapshotListDuplicate, TheCopyHoldsTheFileAndTheSettingsOfItsSource)
{
    QTemporaryDir user;
    SnapshotListMapRig r(user.path());
    setValueAt(r.map.get(), kDeck2Volume, 0.4f);
    r.list.add(); // snap25
    // The live volume is moved away from 0.4 so that a copy taken from the live values would hold
    // 1.0 and be told apart from a copy of the file.
    setValueAt(r.map.get(), kDeck2Volume, 1.0f);
    Snapshot* source = r.list.snapshot("snap25");
    dynamic_cast<StringTranslator*>(SnapshotRig::property(source, "Name")->translator())->setString("Drop");
    SnapshotRig::enable(source, {"Latch", "Swap", "EqKnobs", "Crossfader", "DeckB", "DeckD"});
    // The deck argument counts from zero while the property names count from one, so this sets
    // DeckSource1 to 3, the value checked on the copy below.
    SnapshotRig::selectSource(source, 0, 3);
    SnapshotRig::selectSource(source, 3, 0);

    r.list.duplicate(r.list.indexOf("snap25"));
    EXPECT_EQ(r.list.entries().last(), QString("snap26"));
    EXPECT_EQ(snapshotListFileBytes(userFile(user, "snap26")), snapshotListFileBytes(userFile(user, "snap25")));
    EXPECT_EQ(QDir(user.path()).entryList(QDir::Files | QDir::Hidden), (QStringList {"snap25", "snap26"}))
        << "the copy was written beside the target and renamed";
    Snapshot* copy = r.list.snapshot("snap26");
    ASSERT_NE(copy, nullptr);
    EXPECT_FLOAT_EQ(SnapshotRig::stored(copy, kDeck2Volume), 0.4f) << "the file's values, not the live ones";
    EXPECT_EQ(dynamic_cast<StringTranslator*>(SnapshotRig::property(copy, "Name")->translator())->string(),
              QString("Drop"));
    // The list mixes switches turned on above with others left alone, so a copy that turned
    // everything on would fail just as one that turned nothing on.
    for (const char* name : {"Latch", "Swap", "Key", "FX", "EqKills", "EqKnobs", "Crossfader", "Volume", "Gain",
                             "DeckA", "DeckB", "DeckC", "DeckD"})
        EXPECT_EQ(SnapshotRig::isOn(copy, name), SnapshotRig::isOn(source, name)) << name;
    for (const char* name : {"DeckSource1", "DeckSource2", "DeckSource3", "DeckSource4"})
        EXPECT_EQ(SnapshotRig::status(copy, name), SnapshotRig::status(source, name)) << name;
    // Comparing the copy with its source would also pass if neither had been set, so one selection
    // is checked against its number.
    EXPECT_EQ(SnapshotRig::status(copy, "DeckSource1"), 3);
    EXPECT_TRUE(r.list.announced());
    // One announcement came from the add and one from the duplicate.
    EXPECT_EQ(r.list.announcements.count, 2);
    EXPECT_TRUE(r.list.commandsEditable());
    EXPECT_FALSE(SnapshotRig::isOn(copy, "FileMissing"));
}

TEST(SnapshotListDuplicate, WithoutAUserFileToCopyNothingHappens)
{
    struct Case
    {
        const char* what;
        int index; ///< -2: the user snapshot's index, its file removed first
        bool builtIn;
    };
    const std::vector<Case> cases = {
        {"nothing selected", -1, false},
        {"past the end", 25, false},
        {"a built-in", 0, true},
        {"a user file removed meanwhile", -2, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        QTemporaryDir user;
        SnapshotListMapRig r(user.path());
        r.list.add();
        // The add has already announced once. The count is remembered so that the check concerns
        // the duplicate call alone.
        const int announcements = r.list.announcements.count;
        int index = test.index;
        if (index == -2) {
            // The file disappears while its entry is still listed, so the index stays valid and
            // the copy itself has to cope with the loss.
            ASSERT_TRUE(QFile::remove(userFile(user, "snap25")));
            index = r.list.indexOf("snap25");
        }
        r.list.duplicate(index);
        EXPECT_EQ(r.list.entries().size(), 25);
        EXPECT_EQ(r.list.announcements.count, announcements);
        EXPECT_TRUE(r.list.commandsEditable());
        EXPECT_FALSE(QFileInfo::exists(userFile(user, "snap26")));
    }
}

// ---------------------------------------------------------------------------------------
// Deleting

TEST(SnapshotListDelete, AnEntryLeavesWithItsNodesAndOnlyTheFileItCameFrom)
{
    struct Case
    {
        const char* what;
        const char* name;
        // In both cases this is about snap25. The old user file snap3 must survive either way,
        // which the last check covers with its bytes.
        bool userFileGoes;
    };
    const std::vector<Case> cases = {
        {"a user snapshot", "snap25", true},
        {"a built-in beside an old user file of its name", "snap3", false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        QTemporaryDir user;
        const QByteArray old = userSnapshotBytes(0.2f);
        ASSERT_TRUE(writeSnapshotListFile(userFile(user, "snap3"), old));
        SnapshotListMapRig r(user.path());
        r.list.add(); // snap25
        const QStringList before = r.list.entries();
        const int index = before.indexOf(test.name);
        ASSERT_GE(index, 0);
        // A weak pointer does not keep the node alive, so it reads null once the last owning
        // reference is dropped. A raw pointer could not show that, and a strong one would prevent
        // it.
        const zem::weakptr<Snapshot> node(r.list.snapshot(test.name));
        // The entry is selected and the command fired, which goes through the selection and the
        // command switch as a user's delete does.
        r.list.select(index);
        r.list.fire(SnapshotControl::kDeleteSnapshot);

        QStringList after = before;
        after.removeAt(index);
        EXPECT_EQ(r.list.entries(), after);
        EXPECT_EQ(node.get(), nullptr) << "the last reference went";
        EXPECT_FALSE(r.list.control->hasChildNode(test.name));
        EXPECT_FALSE(r.map->propertyExists(("/Engine/Snapshots/List/" + std::string(test.name) + "/Active").c_str()));
        // One path is reported for the whole snapshot, the one of its Active switch, and not one
        // for each property that went.
        EXPECT_EQ(r.list.deletedPaths.paths, QStringList {"/Engine/Snapshots/List/" + QString(test.name) + "/Active"});
        EXPECT_EQ(r.list.current(), index) << "the selection is left as it was";
        EXPECT_TRUE(r.list.commandsEditable());
        EXPECT_EQ(r.list.announcements.count, 1) << "only the add announced";
        // The expectation is inverted because the flag says the file goes: deleting snap25 removes
        // it, deleting the built-in snap3 leaves it.
        EXPECT_EQ(QFileInfo::exists(userFile(user, "snap25")), !test.userFileGoes);
        EXPECT_EQ(snapshotListFileBytes(userFile(user, "snap3")), old);
    }
}

TEST(SnapshotListDelete, AnAppliedSnapshotIsReleasedFirstAndItsValuesBeneathComeBack)
{
    QTemporaryDir user;
    SnapshotListMapRig r(user.path());
    setValueAt(r.map.get(), kDeck1High, 0.9f);
    r.list.add();
    Snapshot* added = r.list.snapshot("snap25");
    // With Latch on, one click applies the snapshot and it stays applied, so it is still on its
    // stack when it is deleted.
    SnapshotRig::enable(added, {"DeckA", "EqKnobs", "Latch"});
    setValueAt(r.map.get(), kDeck1High, 0.2f);
    SnapshotRig::click(added);
    ASSERT_TRUE(added->isApplied());
    ASSERT_FLOAT_EQ(valueAt(r.map.get(), kDeck1High), 0.9f);

    r.list.remove(r.list.indexOf("snap25"));
    EXPECT_FLOAT_EQ(valueAt(r.map.get(), kDeck1High), 0.2f) << "the value beneath";
    EXPECT_TRUE(r.list.control->stack(controls::kEqKnobsModule, 0).size() == 1)
        << "only the initial state's module is left";
    EXPECT_FALSE(QFileInfo::exists(userFile(user, "snap25")));
    // The stacks still work: the next snapshot captures and gives back as before.
    Snapshot* built = r.list.snapshot("snap1");
    // snap1 stores 0.5 for this knob. The knob must go from 0.2 to 0.5 and back to 0.2, which
    // fails if the deletion left a module of snap25 on the stack or lost the captured value.
    SnapshotRig::enable(built, {"DeckA", "EqKnobs"});
    SnapshotRig::press(built, true);
    EXPECT_FLOAT_EQ(valueAt(r.map.get(), kDeck1High), 0.5f);
    SnapshotRig::press(built, false);
    EXPECT_FLOAT_EQ(valueAt(r.map.get(), kDeck1High), 0.2f);
}

TEST(SnapshotListDelete, AMissingEntryLeavesButItsNameStaysTaken)
{
    QTemporaryDir user;
    QTemporaryDir state;
    const QString saved = state.path() + "/Engine.xml";
    {
        SnapshotListMapRig r(user.path());
        r.list.add();
        ASSERT_TRUE(r.save(saved));
    }
    ASSERT_TRUE(QFile::remove(userFile(user, "snap25")));
    SnapshotListMapRig r(user.path(), saved);
    ASSERT_EQ(r.list.control->missingFiles(), QStringList {"snap25"});
    r.list.remove(r.list.indexOf("snap25"));
    EXPECT_FALSE(r.list.entries().contains("snap25"));
    EXPECT_EQ(r.list.snapshot("snap25"), nullptr);
    // snap25 is now neither listed nor on disk, yet the add skips it: within this run a name once
    // known as missing stays reserved.
    r.list.add();
    EXPECT_EQ(r.list.entries().last(), QString("snap26"));
}

TEST(SnapshotListDelete, AnIndexOutsideTheListDeletesNothing)
{
    QTemporaryDir user;
    SnapshotListMapRig r(user.path());
    const QStringList before = r.list.entries();
    // The indices are no selection, the smallest int, the first one past the 24 built-ins and the
    // largest int. The smallest is written as a subtraction because 2147483648 does not fit an
    // int, and its negation would have a wider type than the other values.
    for (int index : {-1, -2147483647 - 1, 24, 2147483647}) {
        SCOPED_TRACE(index);
        r.list.remove(index);
        EXPECT_EQ(r.list.entries(), before);
        EXPECT_TRUE(r.list.deletedPaths.paths.isEmpty());
        EXPECT_TRUE(r.list.commandsEditable());
    }
}

// ---------------------------------------------------------------------------------------
// What a command is

TEST(SnapshotListCommands, OnlySwitchingACommandOnActsAndFlagChangesAreNoPresses)
{
    QTemporaryDir user;
    SnapshotListMapRig r(user.path());
    // An entry is selected so that a delete set off by mistake would have something to remove and
    // would change the list.
    r.list.select(0);
    const QStringList before = r.list.entries();
    for (const char* name :
         {SnapshotControl::kAddSnapshot, SnapshotControl::kDeleteSnapshot, SnapshotControl::kDuplicateSnapshot}) {
        SCOPED_TRACE(name);
        TwoStateTranslator* command = r.list.command(name);
        command->toggle(false);
        command->setEditable(false);
        command->setEditable(true);
        // On, but as a change of type 5: a flag, not a press.
        command->setValue(1.0f, 0, 5);
        // The switch was left on by the flag change, and turning it off must not act either. It
        // also leaves the command off again.
        command->toggle(false);
        EXPECT_EQ(r.list.entries(), before);
        EXPECT_EQ(r.list.announcements.count, 0);
        EXPECT_TRUE(QDir(user.path()).entryList(QDir::Files).isEmpty());
    }
    // A change type of -1 (a list's own index change) is not above 4: it acts.
    r.list.command(SnapshotControl::kAddSnapshot)->setValue(1.0f, 0, unsigned(-1));
    // The type was passed as an unsigned number, 4294967295. It acts only because the comparison
    // with 4 treats it as the signed -1.
    EXPECT_EQ(r.list.entries().size(), before.size() + 1);
}

} // namespace SnapshotListTest_cpp
