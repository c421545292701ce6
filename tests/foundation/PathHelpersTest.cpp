#include "PellorUtils.h"
#include "Utils.h"
#include "zemUtils.h"

#include "FatalError.h"
#include "LogCapture.h"
#include "support/StateTestSupport.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <pthread.h>

#include <thread>

namespace {

/**
    Gives the whole program a data and settings home of its own, before
    anything asks QStandardPaths or QSettings where they are.
*/
class PrivateHome : public ::testing::Environment
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        qputenv("XDG_DATA_HOME", (m_home.path() + "/data").toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (m_home.path() + "/config").toLocal8Bit());
    }
    static QString dataRoot() { return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation); }

private:
    QTemporaryDir m_home;
};

::testing::Environment* const privateHome = ::testing::AddGlobalTestEnvironment(new PrivateHome);

QString threadName()
{
    char name[64] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return QString::fromUtf8(name);
}

} // namespace

TEST(PathHelpers, LastPathElement)
{
    struct Case
    {
        const char* path;
        const char* last;
    };
    const std::vector<Case> cases = {
        {"/Engine/Deck1/Play", "Play"}, {"/Engine/Deck1/", "Deck1"}, {"Play", "Play"},
        {"Play/", "Play"},              {"/", ""},                   {"", ""},
        {"//", ""},                     {"/Engine", "Engine"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zemUtils::path::lastPathElement(QString::fromLatin1(c.path)), QString::fromLatin1(c.last)) << c.path;
}

TEST(PathHelpers, PopFrontElement)
{
    struct Case
    {
        const char* path;
        const char* first;
        const char* rest;
    };
    const std::vector<Case> cases = {
        {"/a/b/c", "a", "/b/c"}, {"a/b/c/", "a", "/b/c"}, {"/a", "a", ""},     {"a", "a", ""},
        {"//a/b", "/a/b", ""},   {"/", "", ""},           {"", "", ""},       {"/a/", "a", ""},
    };
    for (const Case& c : cases) {
        QString path = QString::fromLatin1(c.path);
        EXPECT_EQ(zemUtils::path::popFrontElement(path), QString::fromLatin1(c.first)) << c.path;
        EXPECT_EQ(path, QString::fromLatin1(c.rest)) << c.path;
    }
}

TEST(PathHelpers, PoppingWalksAPathElementByElement)
{
    QString path = QStringLiteral("/Engine/Deck1/Mixer/");
    QStringList elements;
    while (!path.isEmpty())
        elements << zemUtils::path::popFrontElement(path);
    EXPECT_EQ(elements, (QStringList{"Engine", "Deck1", "Mixer"}));
}

TEST(PathHelpers, AbbreviateMoreStepByStep)
{
    struct Step
    {
        const char* text;
        int step;
    };
    struct Case
    {
        const char* start;
        int step;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"  low   cut  ", -1,
         {{"low cut", 1}, {"lowCut", 2}, {"lowCt", 2}, {"lwCt", 2}, {"lwt", 3}, {"lt", 3}, {"l", 3}, {"", 3}}},
        // One-letter words: the space right after a new capital is skipped.
        {"a b c d", 1, {{"aB cD", 2}, {"B cD", 2}, {"B D", 3}}},
        {"xyz", 2, {{"xz", 3}}},
        {"same", 1, {{"sam", 2}}},
        {"kept", 4, {{"kept", 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        QString text = QString::fromLatin1(c.start);
        int step = c.step;
        for (const Step& expected : c.steps) {
            text = Utils::abbreviateMore(text, step);
            EXPECT_EQ(text, QString::fromLatin1(expected.text));
            EXPECT_EQ(step, expected.step);
        }
    }
}

TEST(PathHelpers, UserAndSharedFoldersAreCreatedBelowTheDataRoot)
{
    LogCapture log;
    const QString root = PrivateHome::dataRoot();
    EXPECT_FALSE(root.isEmpty());

    const QString user = zemUtils::path::userAppFolder("Zorvane", "Brixel");
    EXPECT_EQ(user, root + "/Brixel/Zorvane");
    EXPECT_TRUE(QDir(user).exists());
    for (const char* sub : {"State", "Plugins", "Content"}) {
        const QString folder = zemUtils::path::cdAndCreate(user, sub);
        EXPECT_EQ(folder, user + "/" + sub);
        EXPECT_TRUE(QDir(folder).exists());
    }

    EXPECT_EQ(zemUtils::path::globalAppFolder("Zorvane", "Brixel"), root + "/Brixel/Shared/Zorvane");
    EXPECT_EQ(Pellor::Utils::userAppFolder("Zorvane"), user);
    EXPECT_EQ(Pellor::Utils::globalAppFolder("Zorvane"), root + "/Brixel/Shared/Zorvane");
    EXPECT_TRUE(QDir(root + "/Brixel/Shared/Zorvane").exists());
    // Pellor::Utils::cdAndCreate reports what it is asked for first.
    EXPECT_TRUE(log.contains(QStringLiteral("\"%1/Brixel\" , \"Zorvane\"").arg(root)));
    EXPECT_TRUE(log.contains("true"));
}

TEST(PathHelpers, FolderThatCannotBeCreatedIsFatal)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("plain-file");
    QFile(file).open(QIODevice::WriteOnly);
    struct Case
    {
        QString base;
        QString sub;
    };
    const std::vector<Case> cases = {{file, "sub"}, {QString(), "sub"}};
    const bool previous = Pellor::setFatalErrorsAbort(false);
    for (const Case& c : cases) {
        LogCapture log;
        EXPECT_TRUE(zemUtils::path::cdAndCreate(c.base, c.sub).isEmpty());
        EXPECT_TRUE(log.contains(QStringLiteral("Could not create path %1/sub").arg(c.base)));
    }
    Pellor::setFatalErrorsAbort(previous);
    EXPECT_FALSE(QDir("sub").exists());
}

TEST(PathHelpers, ApplicationLocations)
{
    const QString bundle = zemUtils::mac::applicationBundlePath();
    EXPECT_TRUE(QDir(bundle).exists());
    EXPECT_EQ(zemUtils::path::applicationFolderPath(), bundle + "/");
    EXPECT_EQ(zemUtils::mac::applicationResourcePath(), bundle + "/share/zorvane");
    EXPECT_EQ(zemUtils::mac::applicationContentPath(), bundle);
}

TEST(PathHelpers, GetDirPrefersTheApplicationFolder)
{
    QTemporaryDir app;
    ASSERT_TRUE(QDir(app.path()).mkdir("translations"));
    QSettings().setValue("ApplicationPath", app.path());
    EXPECT_EQ(Utils::getDir("translations"), app.path() + "/translations");
    EXPECT_EQ(Utils::getDir("missing"), QDir(app.path() + "/../../../../Apps/Pellor/missing").absolutePath());
    QSettings().remove("ApplicationPath");
}

TEST(PathHelpers, DefaultSampleRates)
{
    const std::list<int> expected = {11025, 22050, 44100, 48000, 96000, 128000};
    EXPECT_EQ(zemUtils::audio::defaultSampleRates(), expected);
}

TEST(PathHelpers, ThreadNamesAreCutToFifteenBytes)
{
    struct Case
    {
        const char* name;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"Pellor Main Thread", "Pellor Main Thr"},
        {"MIDI Worker", "MIDI Worker"},
        {"exactly15bytes!", "exactly15bytes!"},
        {"fourteen-bytes\xc3\xa9", "fourteen-bytes"}, // not inside a UTF-8 sequence
        {"", ""},
    };
    for (const Case& c : cases) {
        QString seen;
        std::thread([&] {
            Pellor::Utils::setCurrentThreadName(c.name);
            seen = threadName();
        }).join();
        EXPECT_EQ(seen, QString::fromUtf8(c.expected)) << c.name;
    }
    LogCapture log;
    Pellor::Utils::setCurrentThreadName(nullptr);
    EXPECT_TRUE(log.contains("No name given"));
}

TEST(PathHelpers, BinaryArchitectureOfExecutables)
{
    QTemporaryDir dir;
    const auto elf = [&dir](const char* name, unsigned char machine) {
        QByteArray header(64, '\0');
        header.replace(0, 4, "\x7f" "ELF");
        header[4] = 2; // 64-bit class
        header[5] = 1; // little-endian
        header[18] = char(machine);
        QFile file(dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(header);
        return file.fileName();
    };
    EXPECT_EQ(Pellor::getBinaryArch(elf("x86", 3)), 1);
    EXPECT_EQ(Pellor::getBinaryArch(elf("x64", 62)), 2);
    EXPECT_EQ(Pellor::getBinaryArch(elf("arm", 183)), 0);
    EXPECT_EQ(Pellor::getBinaryArch(dir.path()), 0);
    EXPECT_EQ(Pellor::getBinaryArch(dir.filePath("missing")), 0);
    QFile text(dir.filePath("text"));
    text.open(QIODevice::WriteOnly);
    text.write("#!/bin/sh\n");
    text.close();
    EXPECT_EQ(Pellor::getBinaryArch(text.fileName()), 0);
}

TEST(PathHelpers, CloneStateCopiesOnePropertyIntoAnother)
{
    using namespace testsupport;
    zem::refptr<StateMap> map(new StateMap(new TestFactory, nullptr, true));
    map->getProperty("/Engine/Deck1/Gain")->replace(intState(7), false);
    map->getProperty("/Engine/Deck2/Gain")->replace(intState(1), false);

    struct Case
    {
        const char* name;
        const char* to;
    };
    for (const Case& c : {Case{"existing destination", "/Engine/Deck2/Gain"}, Case{"missing destination", "/Copy/Gain"}}) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(Utils::cloneState(map.get(), "/Engine/Deck1/Gain", c.to));
        ASSERT_TRUE(map->propertyExists(c.to));
        const State copy = map->getProperty(c.to)->state();
        const State source = map->getProperty("/Engine/Deck1/Gain")->state();
        EXPECT_EQ(copy.type(), IntType);
        EXPECT_EQ(intOf(copy), 7);
        EXPECT_NE(copy.data(), source.data()); // its own bytes

        map->getProperty(c.to)->replace(intState(9), false);
        EXPECT_EQ(intOf(map->getProperty("/Engine/Deck1/Gain")->state()), 7);
    }
}

TEST(PathHelpers, CloneStateWithoutSourceTouchesNothing)
{
    using namespace testsupport;
    zem::refptr<StateMap> map(new StateMap(new TestFactory, nullptr, true));
    EXPECT_FALSE(Utils::cloneState(map.get(), "/Missing", "/Destination"));
    EXPECT_FALSE(map->propertyExists("/Destination"));
    EXPECT_FALSE(map->propertyExists("/Missing"));

    LogCapture log;
    EXPECT_FALSE(Utils::cloneState(nullptr, "/a", "/b"));
    EXPECT_TRUE(log.contains("No state map"));
}
