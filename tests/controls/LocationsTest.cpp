// The folder locations: what a first start creates in the user's home, where the resources
// are found beside the program (installed, in the build tree, and in the source tree for
// what the build has not copied), which saved locations survive a restart, and the two
// flags that follow the music and iTunes folders.
#include "controls/app/AppConstants.h"
#include "controls/app/LocationControl.h"
#include "controls/base/ControlsLog.h"
#include "foundation/files/StateDeSerializer.h"
#include "foundation/files/StateSerializer.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/ChildListTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TranslatorFactory.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "platform/cocoa/BundlePaths.h"
#include "tests/common/LogCapture.h"
#include "tests/controls/support/FreshHome.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <string>
#include <vector>

namespace LocationsTest_cpp {

using namespace controls::location;
using controlstest::FreshHome;

// Makes the missing parent folders first, since opening a file does not. The file is one byte long
// and replaces whatever was there; it is closed, and so written out, when the function returns.
// False means that it could not be opened or written.
bool makeFile(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

// Follows links, so a dangling link answers false, as do a plain file and a missing path.
bool isFolder(const QString& path)
{
    return QFileInfo(path).isDir();
}

/** An installed program below prefix: the executables' folder bin/ and the resources in
    share/zorvane, each resource present or not as asked. */
struct InstalledTree
{
    // The resource folder itself is made in either case; without resources it is just empty. The
    // tests can then tell "the folder is there but the item is missing" from a program without any
    // resource folder. The two host executables are not made at all.
    InstalledTree(const QString& prefix, bool withResources)
        : bin(prefix + "/bin")
        , resources(prefix + "/share/zorvane")
    {
        QDir().mkpath(bin);
        QDir().mkpath(resources);
        if (withResources) {
            for (const char* folder : {"AssignmentFiles", "Transitions", "MIDITranslators"})
                QDir().mkpath(resources + "/" + folder);
            makeFile(resources + "/MetronomeSamples/Tiny.wav");
            makeFile(resources + "/Constants/Constants.txt");
        }
    }

    QString bin;
    QString resources;
};

/** The engine node and its locations, started as the engine root starts them. */
class Start
{
public:
    // The node is added below the engine node, which is what gives the locations their property
    // paths under /Engine/Locations.
    Start()
        : map(new StateMap(new TranslatorFactory, nullptr, true))
        , engine(new PellorNode(nullptr, "Engine", map.get(), nullptr))
        , locations(new LocationControl(engine.get(), nullptr, map.get()))
    {
        engine->addChildNode(locations.get());
    }

    /** The first stage, the saved engine state from the state folder when there is one,
        the second stage, then the one notification round of a complete start. */
    void complete(const QString& applicationFolder, const std::function<void()>& beforeTheRound = {})
    {
        // Must come first: the path of the saved state is read from the state location, which this
        // stage publishes.
        locations->initFirstStage();
        const QString file = stateFile();
        zem::refptr<StateDeSerializer> reader;
        if (QFile::exists(file)) {
            // The reader attaches itself to the map as it is built, which the next check confirms.
            // It has to stay attached through the second stage, where the remaining locations are
            // registered and the saved texts are looked at.
            reader = new StateDeSerializer(file, map.get(), QStringLiteral("1.0.0"), QString(), QString(), true);
            EXPECT_EQ(map->stateDeSerializer(), reader.get()) << "the saved state was read";
        }
        locations->setBasePath(applicationFolder);
        // Detached before the round, so that what the observers do from here on is not answered
        // from the saved file. The reader itself lives until the end of this function.
        map->setStateDeSerializer(nullptr);
        // A look at the properties between the second stage and the first notification: registered
        // and filled, but not yet heard by anyone.
        if (beforeTheRound)
            beforeTheRound();
        map->updateObservers();
    }

    // Goes by the published state location, so it is usable after the first stage and not before.
    QString stateFile() { return location(kStatePath) + "/" + controls::kEngineStateFileName; }
    void save()
    {
        zem::refptr<StateSerializer> writer(new StateSerializer(map.get()));
        // Saves the properties below /Engine/ under the same version text that complete() reads
        // with. A failed assertion leaves this function but not the calling test, which goes on.
        ASSERT_TRUE(writer->saveToFile(stateFile(), {QStringLiteral("/Engine/")}, QStringLiteral("1.0.0"), nullptr));
    }

    /** What a reader gets by name. */
    QString location(const char* name) { return LocationControl::getLocation(map.get(), name).path(); }
    /** The text the property holds. */
    QString text(const char* name)
    {
        // A property without a text translator gives a marker that equals no path, so the
        // comparison in the test fails visibly instead of crashing.
        auto* string = dynamic_cast<StringTranslator*>(property(name)->translator());
        return string != nullptr ? string->string() : QStringLiteral("<no text>");
    }
    void write(const char* name, const QString& text)
    {
        auto* string = dynamic_cast<StringTranslator*>(property(name)->translator());
        ASSERT_NE(string, nullptr) << name;
        // Observers hear this at once, so the flags that depend on a location can be read right
        // after the call.
        string->setString(text);
    }
    bool flag(const char* name)
    {
        auto* twoState = dynamic_cast<TwoStateTranslator*>(property(name)->translator());
        // EXPECT and a second test for null, because ASSERT cannot be used in a function that
        // returns a value.
        EXPECT_NE(twoState, nullptr) << name;
        return twoState != nullptr && twoState->state();
    }
    Property* property(const char* name) { return map->getProperty(controls::locationPropertyPath(name).c_str()); }

    // The order matters: the node is built from the map, and the locations from both. Members are
    // destroyed in reverse, so the map goes last.
    zem::refptr<StateMap> map;
    zem::refptr<PellorNode> engine;
    zem::refptr<LocationControl> locations;
};

// A Qt category filter is a plain function without room for state, so the filter it replaces is
// kept here. There is room for one: a second ControlsDebugLog inside the life of another would
// store controlsDebugOn as its own predecessor, and the filter would call itself without end.
QLoggingCategory::CategoryFilter previousLogFilter = nullptr;

void controlsDebugOn(QLoggingCategory* category)
{
    // Null while the filter is being installed: Qt runs the new filter over the known categories
    // before installFilter() returns the old one. Later calls go to the old filter first, so other
    // categories keep their rules.
    if (previousLogFilter != nullptr)
        previousLogFilter(category);
    // Comes after the old filter, which may have switched debug lines off for this category.
    if (qstrcmp(category->categoryName(), lcControls().categoryName()) == 0)
        category->setEnabled(QtDebugMsg, true);
}

/** The controls' debug lines are heard while it lives, whatever the logging rules say. */
class ControlsDebugLog : public LogCapture
{
public:
    // The base class is built first, so the capture is already in place when the debug lines are
    // switched on. The destructor puts the filter back before the capture ends.
    ControlsDebugLog() { previousLogFilter = QLoggingCategory::installFilter(&controlsDebugOn); }
    ~ControlsDebugLog() { QLoggingCategory::installFilter(previousLogFilter); }
};

/** Counts the changes a property announces. */
class ChangeCounter : public Property::Observer
{
public:
    explicit ChangeCounter(Property* property)
    {
        property->addObserver(this);
        // Adding an observer may already bring a first call. The reset after it makes the count
        // start with the first change that follows.
        changes = 0;
    }
    void stateChanged(Property*) override { ++changes; }

    int changes = 0;
};

TEST(LocationsTest, AFirstStartMakesTheUserFoldersAndFindsTheResourcesBesideTheProgram)
{
    FreshHome account;
    const QString user = account.userFolder();
    const InstalledTree installed(account.home() + "/opt/zorvane", true);
    // Shows that the home holds nothing yet, so each user folder found below was made by this
    // start.
    ASSERT_FALSE(QFileInfo::exists(account.home() + "/.local"));

    Start start;
    start.complete(installed.bin);

    struct Case
    {
        const char* name;
        QString path;
        // True for the folders that the start must create on disk. The others are published as
        // text, whether or not something stands there: the host executables, for one, do not exist
        // in this tree.
        bool userFolder;
    };
    const std::vector<Case> cases = {
        {kStatePath, user + "/State", true},
        {kLogPath, user + "/Logs", true},
        {kSkinPath, user + "/Skins", true},
        {kUserAssignmentPath, user + "/UserAssignmentFiles", true},
        {kSnapshotPath, user + "/Snapshots", true},
        {kDeletedPlaylistPath, user + "/DeletedPlaylists", true},
        {kPlaylistPath, user + "/Playlists", true},
        {kEffectsPath, user + "/Effects", true},
        {kDatabasePath, user, true},
        {kAssignmentPath, installed.resources + "/AssignmentFiles", false},
        {kMetronomeSamplePath, installed.resources + "/MetronomeSamples/Tiny.wav", false},
        {kConstantsPath, installed.resources + "/Constants/Constants.txt", false},
        {kTransitionsPath, installed.resources + "/Transitions", false},
        {kMIDITranslatorPath, installed.resources + "/MIDITranslators", false},
        {kVstHost32Executable, installed.bin + "/PellorVstHost32", false},
        {kVstHost64Executable, installed.bin + "/PellorVstHost64", false},
        {kMusicPath, account.home() + "/Music", false},
        {kITunesPath, account.home() + "/Music/iTunes/", false},
    };
    for (const Case& c : cases) {
        // The text is compared exactly, the folder after Qt has cleaned the path. The iTunes row
        // needs both, as its text ends in a slash and the folder's path does not.
        EXPECT_EQ(start.text(c.name), c.path) << c.name;
        EXPECT_EQ(start.location(c.name), QDir(c.path).path()) << c.name;
        if (c.userFolder) {
            EXPECT_TRUE(isFolder(c.path)) << c.name << " was created";
        }
    }
    EXPECT_FALSE(QFileInfo::exists(account.home() + "/Music")) << "the music folder is the user's to make";
    // The default folders are published but do not exist, so a path alone does not set a flag.
    EXPECT_FALSE(start.flag(kMusicFolderFound));
    EXPECT_FALSE(start.flag(kITunesFound));

    // Saved with the engine state, in registration order; the state folder is not.
    auto* children =
        dynamic_cast<ChildListTranslator*>(start.map->getProperty("/Engine/Locations/children")->translator());
    ASSERT_NE(children, nullptr);
    // The order is part of the check. Of the 18 locations in the table above the state folder is
    // absent, and the two flags come in addition, which makes 19 names. A new location has to be
    // entered here at the place where it is registered.
    const QStringList expected = {kLogPath,
                                  kSkinPath,
                                  kUserAssignmentPath,
                                  kSnapshotPath,
                                  kPlaylistPath,
                                  kDeletedPlaylistPath,
                                  kDatabasePath,
                                  kAssignmentPath,
                                  kMetronomeSamplePath,
                                  kMIDITranslatorPath,
                                  kConstantsPath,
                                  kTransitionsPath,
                                  kITunesPath,
                                  kITunesFound,
                                  kMusicPath,
                                  kMusicFolderFound,
                                  kEffectsPath,
                                  kVstHost32Executable,
                                  kVstHost64Executable};
    EXPECT_EQ(children->children(), expected);
}

TEST(LocationsTest, TheFirstStagePublishesOnlyTheStateAndLogFolders)
{
    FreshHome account;
    Start start;
    // Stops after the first stage on purpose. These two folders are needed before any saved state
    // can be read; the others have to wait, because a saved text may replace their default.
    start.locations->initFirstStage();

    EXPECT_EQ(start.location(kLogPath), account.userFolder() + "/Logs");
    EXPECT_EQ(start.location(kStatePath), account.userFolder() + "/State");
    EXPECT_TRUE(isFolder(account.userFolder() + "/Logs"));
    EXPECT_TRUE(isFolder(account.userFolder() + "/State"));
    EXPECT_FALSE(QFileInfo::exists(account.userFolder() + "/Skins"));
    EXPECT_FALSE(QFileInfo::exists(account.userFolder() + "/Effects"));
}

TEST(LocationsTest, ANameThatHoldsNoPathReadsAsTheEmptyFolder)
{
    FreshHome account;
    Start start;
    start.complete(InstalledTree(account.home() + "/opt", true).bin);

    // The braces keep this an object; with round brackets the line would declare a function. An
    // empty path becomes "." in a QDir.
    const QDir empty {QString()};
    // Never registered (the map makes an unset property), a flag, and no map at all.
    for (const char* name : {"NoSuchLocation", kITunesFound, kMusicFolderFound}) {
        EXPECT_EQ(LocationControl::getLocation(start.map.get(), name), empty) << name;
        // Two QDirs are also equal when one says "." and the other spells out the working folder,
        // so the path text is compared as well.
        EXPECT_EQ(LocationControl::getLocation(start.map.get(), name).path(), empty.path()) << name;
    }
    EXPECT_EQ(LocationControl::getLocation(nullptr, kLogPath), empty);
}

TEST(LocationsTest, MissingResourcesStayWhereTheyWereLookedFor)
{
    FreshHome account;
    const InstalledTree installed(account.home() + "/opt", false);
    ControlsDebugLog log;
    Start start;
    start.complete(installed.bin);

    EXPECT_EQ(start.text(kConstantsPath), installed.resources + "/Constants/Constants.txt");
    EXPECT_EQ(start.text(kAssignmentPath), installed.resources + "/AssignmentFiles");
    // The odd one out: the other two keep the full path that was looked for, while this location
    // falls back to the folder above it. That change of path fits the single "Remapped:" line
    // counted next.
    EXPECT_EQ(start.text(kMIDITranslatorPath), installed.resources) << "the resource folder itself";
    EXPECT_EQ(log.count("Remapped:"), 1) << log.messages().join('\n').toStdString();
}

TEST(LocationsTest, TheBuildTreeTakesWhatItHasNotCopiedFromTheSourceTree)
{
    // <source>/resources holds the originals; <source>/build mirrors the installed layout,
    // with only some of them copied yet.
    FreshHome account;
    const QString source = account.home() + "/src";
    // Gives src/build/bin and an empty src/build/share/zorvane, so the originals in src/resources
    // are reached from the program's folder by way of the source tree.
    const InstalledTree build(source + "/build", false);
    // The sample exists in both trees, which makes the order of the search visible: the build's
    // copy has to win.
    ASSERT_TRUE(makeFile(build.resources + "/MetronomeSamples/Tiny.wav"));
    ASSERT_TRUE(makeFile(source + "/resources/MetronomeSamples/Tiny.wav"));
    ASSERT_TRUE(QDir().mkpath(source + "/resources/AssignmentFiles"));
    ASSERT_TRUE(makeFile(source + "/resources/Constants/Constants.txt"));
    ControlsDebugLog log;
    Start start;
    start.complete(build.bin);

    EXPECT_EQ(start.text(kAssignmentPath), source + "/resources/AssignmentFiles");
    EXPECT_EQ(start.text(kConstantsPath), source + "/resources/Constants/Constants.txt");
    EXPECT_EQ(start.text(kMetronomeSamplePath), build.resources + "/MetronomeSamples/Tiny.wav") << "the copy first";
    // Transitions are in neither tree, so the text keeps the first place looked in and does not
    // point into the source tree.
    EXPECT_EQ(start.text(kTransitionsPath), build.resources + "/Transitions") << "nowhere";
    const QStringList messages = log.messages();
    // The quotation marks are part of the expected line, as Qt's debug stream puts them around a
    // QString.
    EXPECT_TRUE(messages.contains("Remapped: \"" + build.resources + "/AssignmentFiles\" to \"" + source
                                  + "/resources/AssignmentFiles\""))
        << messages.join('\n').toStdString();
}

TEST(LocationsTest, ThisProgramFindsTheResourcesItsBuildCopied)
{
    FreshHome account;
    Start start;
    // Uses the real folder of the running test program, so this test depends on the build having
    // copied the resources next to it. The user's folders still lie in the fresh home.
    start.complete(zem::platform::executableFolder());

    const QString sample = start.text(kMetronomeSamplePath);
    EXPECT_EQ(sample, zem::platform::resourcePath() + "/MetronomeSamples/Tiny.wav");
    EXPECT_TRUE(QFileInfo(sample).isFile()) << sample.toStdString();
}

TEST(LocationsTest, AUserFolderThatCannotBeMadeLeavesTheLocationOnTheUserFolder)
{
    FreshHome account;
    const QString user = account.userFolder();
    // The link below needs its parent folder. This is made by hand because no start has run yet.
    ASSERT_TRUE(QDir().mkpath(user));
    // A dangling link: there is no folder of that name, and none can be made.
    ASSERT_TRUE(QFile::link(account.home() + "/gone", user + "/Skins"));
    LogCapture log;
    Start start;
    start.complete(InstalledTree(account.home() + "/opt", true).bin);

    // Falls back to the folder above, which does exist, and says so once in the log. One failure
    // must not stop the rest, hence the check of the snapshot folder.
    EXPECT_EQ(start.text(kSkinPath), user);
    EXPECT_EQ(log.count("Could not create " + user + "/Skins!"), 1) << log.messages().join('\n').toStdString();
    EXPECT_EQ(start.text(kSnapshotPath), user + "/Snapshots") << "the others are made";
}

TEST(LocationsTest, ARestartKeepsTheChosenLocationsAndRecomputesTheRest)
{
    FreshHome account;
    const QString user = account.userFolder();
    const QString home = account.home();
    const InstalledTree installed(home + "/opt", true);
    // Both targets exist before the first start, so that its two flags become true and are saved
    // that way. The second start can then show that a saved "Yes" is not simply taken over.
    ASSERT_TRUE(makeFile(home + "/tunes/iTunes Music Library.xml"));
    ASSERT_TRUE(QDir().mkpath(home + "/songs"));

    struct Case
    {
        const char* name;
        QString saved;
        QString afterRestart;
    };
    // The first six rows are the user's to choose and come back as saved. The last six are worked
    // out anew: the saved text is dropped for the default, /skins for the user folder's Skins, for
    // example. The test does not create the folders for effects and playlists, so keeping them
    // does not depend on their being there beforehand.
    const std::vector<Case> cases = {
        {kEffectsPath, home + "/my effects", home + "/my effects"},
        {kPlaylistPath, home + "/lists", home + "/lists"},
        {kVstHost32Executable, home + "/hosts/32", home + "/hosts/32"},
        {kVstHost64Executable, home + "/hosts/64", home + "/hosts/64"},
        {kMusicPath, home + "/songs", home + "/songs"},
        {kITunesPath, home + "/tunes", home + "/tunes"},
        {kSkinPath, home + "/skins", user + "/Skins"},
        {kLogPath, home + "/logs", user + "/Logs"},
        {kDatabasePath, home + "/db", user},
        {kSnapshotPath, home + "/snaps", user + "/Snapshots"},
        {kConstantsPath, home + "/c.txt", installed.resources + "/Constants/Constants.txt"},
        {kMIDITranslatorPath, home + "/mt", installed.resources + "/MIDITranslators"},
    };
    {
        // The inner block ends this start before the second begins, so the saved file is the one
        // thing that passes between them.
        Start first;
        first.complete(installed.bin);
        for (const Case& c : cases)
            first.write(c.name, c.saved);
        EXPECT_TRUE(first.flag(kITunesFound));
        EXPECT_TRUE(first.flag(kMusicFolderFound));
        first.save();
    }
    // Neither the Effects nor the Playlists folder is needed any more; the iTunes library
    // is gone for a while and a file stands where the music folder was.
    ASSERT_TRUE(QDir(user + "/Effects").removeRecursively());
    ASSERT_TRUE(QDir(user + "/Playlists").removeRecursively());
    ASSERT_TRUE(QFile::remove(home + "/tunes/iTunes Music Library.xml"));
    // The folder is replaced by a file of the same name, so the path still exists but is no longer
    // a folder. The music flag must ask for a folder, not just for something at that path.
    ASSERT_TRUE(QDir(home + "/songs").removeRecursively());
    ASSERT_TRUE(makeFile(home + "/songs"));

    Start second;
    second.complete(installed.bin, [&] {
        // The flags always start from "No", whatever was saved, until the locations are heard.
        EXPECT_FALSE(second.flag(kITunesFound));
        EXPECT_FALSE(second.flag(kMusicFolderFound));
        // The library returns after the second stage and before the round. A flag worked out
        // during the second stage would still say "No", so the "Yes" below proves that the check
        // runs when the locations are heard.
        ASSERT_TRUE(makeFile(home + "/tunes/iTunes Music Library.xml"));
    });
    for (const Case& c : cases)
        EXPECT_EQ(second.text(c.name), c.afterRestart) << c.name;
    EXPECT_FALSE(QFileInfo::exists(user + "/Effects")) << "the saved effects folder stands";
    EXPECT_FALSE(QFileInfo::exists(user + "/Playlists"));
    EXPECT_TRUE(second.flag(kITunesFound)) << "the library is back";
    EXPECT_FALSE(second.flag(kMusicFolderFound)) << "a file where the music folder was";
}

TEST(LocationsTest, ASavedEmptyEffectsFolderIsMadeAgain)
{
    FreshHome account;
    const QString user = account.userFolder();
    const InstalledTree installed(account.home() + "/opt", true);
    {
        Start first;
        first.complete(installed.bin);
        // An empty text counts as no choice, so the default has to return, unlike the chosen
        // folder in the test above, which is kept.
        first.write(kEffectsPath, QString());
        first.save();
    }
    // Without this the folder of the first start would still stand, and the last check would prove
    // nothing about the second.
    ASSERT_TRUE(QDir(user + "/Effects").removeRecursively());

    Start second;
    second.complete(installed.bin);
    EXPECT_EQ(second.text(kEffectsPath), user + "/Effects");
    EXPECT_TRUE(isFolder(user + "/Effects"));
}

TEST(LocationsTest, TheFlagsFollowTheMusicAndITunesFolders)
{
    FreshHome account;
    const QString home = account.home();
    ASSERT_TRUE(makeFile(home + "/a/iTunes Music Library.xml"));
    ASSERT_TRUE(makeFile(home + "/b/iTunes Music Library.xml"));
    ASSERT_TRUE(QDir().mkpath(home + "/c"));
    ASSERT_TRUE(makeFile(home + "/song.mp3"));
    Start start;
    start.complete(InstalledTree(home + "/opt", true).bin);
    // The counters are attached after the complete start, so its notification round is not
    // counted.
    ChangeCounter iTunesFound(start.property(kITunesFound));
    ChangeCounter musicFound(start.property(kMusicFolderFound));

    struct Step
    {
        const char* location;
        QString path;
        const char* flag;
        bool found;
        // A running total for the row's own flag, not the changes of that one step. The music rows
        // alternate between found and not found and so count 1, 2, 3, 4; the iTunes rows repeat an
        // answer twice and end at 2.
        int flagChanges;
    };
    // Each step starts from what the step before left, so the rows cannot be reordered without new
    // totals. The paths with a trailing slash check that it does not matter to the answer.
    const std::vector<Step> steps = {
        {kITunesPath, home + "/a", kITunesFound, true, 1},
        {kITunesPath, home + "/b/", kITunesFound, true, 1}, // the same answer: nothing sent
        {kITunesPath, home + "/c", kITunesFound, false, 2},
        {kITunesPath, home + "/missing", kITunesFound, false, 2},
        {kMusicPath, home + "/c", kMusicFolderFound, true, 1},
        {kMusicPath, home + "/song.mp3", kMusicFolderFound, false, 2},
        {kMusicPath, home + "/c/", kMusicFolderFound, true, 3},
        {kMusicPath, home + "/missing", kMusicFolderFound, false, 4},
    };
    for (const Step& s : steps) {
        start.write(s.location, s.path);
        EXPECT_EQ(start.flag(s.flag), s.found) << s.path.toStdString();
        // Compares the pointers, not the texts, so the rows must use the constants themselves and
        // not a string that spells the same name.
        EXPECT_EQ(s.flag == kITunesFound ? iTunesFound.changes : musicFound.changes, s.flagChanges)
            << s.path.toStdString();
    }
    // The last row of each location points to a missing folder, so both flags end at "No", and
    // here the text that a display would read is checked too.
    EXPECT_EQ(dynamic_cast<TwoStateTranslator*>(start.property(kITunesFound)->translator())->string(), "No");
    EXPECT_EQ(dynamic_cast<TwoStateTranslator*>(start.property(kMusicFolderFound)->translator())->string(), "No");
}

} // namespace LocationsTest_cpp
