// The nine library roots: naming a root by number, testing a text, finding and taking off
// the root of a path. Every path in the library goes through these.
#include "library/providers/IDataProvider.h"
#include "tests/library/support/TypedLogCapture.h"

#include <gtest/gtest.h>

namespace LibraryRootsTest_cpp {

using librarytest::TypedLogCapture;

// Checks two static functions of IDataProvider, nameOf and isValid, and the free functions getType
// and typeRemove, against tables of literal texts. A test walks its table or list in a loop and
// streams the input into most checks, so a failure names the case it came from. Where logging is
// part of the contract, a TypedLogCapture stands in scope before the call and is asked afterwards
// what was logged.
struct NameCase
{
    int type;
    const char* root;
};

// Types are given as plain numbers and cast in the test, which pins each root to its number: 2
// must stay "/Database/".
const NameCase nameCases[] = {
    {0, "/Crates/"},    {1, "/PlayLists/"}, {2, "/Database/"}, {3, "/FileSystem/"}, {4, "/Music/"},
    {5, "/Snapshots/"}, {6, "/iTunes/"},    {7, "/iPod/"},     {8, "/Desktop/"},
};

TEST(LibraryRoots, NameOfEachTypeIsItsRootAndARoot)
{
    for (const NameCase& c : nameCases) {
        TypedLogCapture log;
        const QString root = IDataProvider::nameOf(IDataProvider::DataProviderType(c.type));
        EXPECT_EQ(root, QLatin1String(c.root)) << c.type;
        EXPECT_TRUE(IDataProvider::isValid(root)) << c.root;
        EXPECT_TRUE(log.problems().isEmpty()) << c.type;
    }
}

TEST(LibraryRoots, NameOfAnUnknownTypeIsInvalidWithOneCriticalLine)
{
    // 9 is the first number past the last root, 8, and -1 lies just below the first.
    for (int type : {9, -1, 100}) {
        TypedLogCapture log;
        EXPECT_EQ(IDataProvider::nameOf(IDataProvider::DataProviderType(type)), QStringLiteral("<invalid>"));
        // Stops the test unless there is exactly one line, since first() below must not be called
        // on an empty list.
        ASSERT_EQ(log.critical().size(), 1) << type;
        EXPECT_EQ(log.critical().first(), QStringLiteral("Invalid data provider type %1").arg(type));
    }
}

struct ValidCase
{
    const char* text;
    bool valid;
};

const ValidCase validCases[] = {
    {"/Crates/", true},
    {"/Crates", false},       // without its closing slash
    {"/crates/", false},      // case matters
    {"Crates/", false},       // without its leading slash
    {"/Crates/House", false}, // a path below a root is no root
    {"/Music//", false},      // the whole text must match
    {"", false},
    {"/Desktop/", true},
};

TEST(LibraryRoots, IsValidTakesOnlyAWholeRootAsWritten)
{
    for (const ValidCase& c : validCases)
        EXPECT_EQ(IDataProvider::isValid(QString::fromUtf8(c.text)), c.valid) << c.text;
}

struct TypeCase
{
    const char* path;
    const char* root;
};

// The root ends at the second slash; what follows does not count, so
// "/FileSystem//Volumes/Disk/Music" gives "/FileSystem/" despite its last part.
const TypeCase typeCases[] = {
    {"/Music//Users/me/a.mp3", "/Music/"},
    {"/FileSystem//Volumes/Disk/Music", "/FileSystem/"},
    {"/PlayLists/Session Playlist 12-09-26", "/PlayLists/"},
    {"/iPod/", "/iPod/"},
    {"/Crates/House/Deep", "/Crates/"},
};

TEST(LibraryRoots, GetTypeFindsTheRootAPathStartsWith)
{
    for (const TypeCase& c : typeCases) {
        TypedLogCapture log;
        EXPECT_EQ(getType(QString::fromUtf8(c.path), true), QLatin1String(c.root)) << c.path;
        EXPECT_TRUE(log.problems().isEmpty()) << c.path;
    }
}

TEST(LibraryRoots, GetTypeOfAPathWithoutARootIsEmptyAndLogsOnlyWhenAsked)
{
    for (const char* path : {"Music//Users/me/a.mp3", "/music//a.mp3", "/Music", ""}) {
        const QString text = QString::fromUtf8(path);
        {
            // The block ends this capture before the quiet one begins, so the two calls are judged
            // apart.
            TypedLogCapture log;
            EXPECT_TRUE(getType(text, true).isEmpty()) << path;
            ASSERT_EQ(log.critical().size(), 1) << path;
            EXPECT_EQ(log.critical().first(), QStringLiteral("Invalid provider path: \"%1\"").arg(text));
        }
        TypedLogCapture quiet;
        EXPECT_TRUE(getType(text, false).isEmpty()) << path;
        // Looks at all(), not just critical(): with false, no captured line of another level may
        // appear either.
        EXPECT_TRUE(quiet.all().isEmpty()) << path;
    }
}

struct RemoveCase
{
    const char* path;
    const char* root;
    const char* left;
};

// Taking "/FileSystem/" off "/FileSystem//Volumes/Disk/Music" leaves the second of the double
// slashes, so the rest is still an absolute path. A root that does not match, even by case alone,
// leaves the path untouched.
const RemoveCase removeCases[] = {
    {"/FileSystem//Volumes/Disk/Music", "/FileSystem/", "/Volumes/Disk/Music"},
    {"/FileSystem//Volumes/Disk/Music", "/Music/", "/FileSystem//Volumes/Disk/Music"},
    {"/Music/", "/Music/", ""},
    {"/music//a.mp3", "/Music/", "/music//a.mp3"},
};

TEST(LibraryRoots, TypeRemoveTakesOffOnlyTheGivenRoot)
{
    for (const RemoveCase& c : removeCases) {
        // typeRemove changes its argument in place, so each row works on its own copy.
        QString path = QString::fromUtf8(c.path);
        typeRemove(path, QString::fromUtf8(c.root));
        EXPECT_EQ(path, QString::fromUtf8(c.left)) << c.path << " " << c.root;
    }
}

} // namespace LibraryRootsTest_cpp
