/*
 * Tests path splitting, label shortening, folder creation, thread names, executable headers, state
 * copying, Qt and JUCE text conversion and the painting of item trees, and holds the main function
 * that runs them. PrivateHome is registered during static initialisation, and googletest calls its
 * SetUp before the first test, so folders and settings land in a temporary home. main first
 * creates the application object and sets the organisation and application names, since the
 * graphics items and QSettings depend on them. Tests that change the fatal-error switch or the
 * stored settings put them back before they end.
 */
#include "foundation/utils/PellorUtils.h"
#include "foundation/gui/PaintItems.h"
#include "foundation/utils/Utils.h"
#include "foundation/utils/zemUtils.h"

#include "foundation/base/FatalError.h"
#include "tests/common/LogCapture.h"
#include "tests/foundation/support/StateTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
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
    // QStandardPaths on Linux takes its locations from these variables, so setting them later
    // would let earlier lookups reach the user's real folders.
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        qputenv("XDG_DATA_HOME", (m_home.path() + "/data").toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (m_home.path() + "/config").toLocal8Bit());
    }
    static QString dataRoot() { return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation); }

private:
    // Removes the directory and its content when googletest, which owns the environment, deletes
    // it.
    QTemporaryDir m_home;
};

::testing::Environment* const privateHome = ::testing::AddGlobalTestEnvironment(new PrivateHome);

/** A rectangle that notes, when painted, its name and the painter's transform. */
class RecordingItem : public QGraphicsRectItem
{
public:
    struct Paint
    {
        QString name;
        QTransform transform;
    };

    RecordingItem(const QString& name, std::vector<Paint>* log, QGraphicsItem* parent = nullptr)
        : QGraphicsRectItem(0, 0, 4, 4, parent)
        , m_name(name)
        , m_log(log)
    {
        // Without an outline the fill covers exactly 4 by 4 units, which the pixel checks rely on.
        setPen(Qt::NoPen);
        setBrush(Qt::red);
    }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override
    {
        m_log->push_back({m_name, painter->worldTransform()});
        QGraphicsRectItem::paint(painter, option, widget);
    }

private:
    QString m_name;
    // Borrowed from the test. It must outlive the item, so tests declare the vector before the
    // scene that owns the items.
    std::vector<Paint>* m_log;
};

// Asks the system for the name of the calling thread, so it must run on the thread under test.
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
    // A trailing slash is ignored, so "/Engine/Deck1/" gives "Deck1"; paths of slashes alone give
    // an empty string.
    const std::vector<Case> cases = {
        {"/Engine/Deck1/Play", "Play"},
        {"/Engine/Deck1/", "Deck1"},
        {"Play", "Play"},
        {"Play/", "Play"},
        {"/", ""},
        {"", ""},
        {"//", ""},
        {"/Engine", "Engine"},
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
    // The argument is shortened in place: from "/a/b/c" the call returns "a" and leaves "/b/c". A
    // trailing slash is dropped, so "a/b/c/" leaves "/b/c" as well. A doubled leading slash loses
    // one slash and is not split further: "//a/b" gives "/a/b" and an empty rest.
    const std::vector<Case> cases = {
        {"/a/b/c", "a", "/b/c"}, {"a/b/c/", "a", "/b/c"}, {"/a", "a", ""}, {"a", "a", ""},
        {"//a/b", "/a/b", ""},   {"/", "", ""},           {"", "", ""},    {"/a/", "a", ""},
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
    // Ends because popping the last element leaves an empty path; the trailing slash yields no
    // extra element.
    while (!path.isEmpty())
        elements << zemUtils::path::popFrontElement(path);
    EXPECT_EQ(elements, (QStringList {"Engine", "Deck1", "Mixer"}));
}

// abbreviateMore takes the step as an in-out argument: it tells which kind of shortening to try
// and is moved on for the next call, so text and step have to be fed back together.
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
    // Step -1 trims and collapses spaces, step 1 joins words with a capital, step 2 drops the last
    // vowel, and when none is left step 3 takes out the character at half the length. "lowCut"
    // loses u, then o; "lwCt" has no vowel, so the C at index 2 goes. A step of 4 leaves the text
    // alone.
    const std::vector<Case> cases = {
        {"  low   cut  ",
         -1,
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

    // The second argument comes first in the path, with the first one below it.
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
    // No folder can be made below a plain file, and an empty base is refused too, reported as
    // "/sub".
    const std::vector<Case> cases = {{file, "sub"}, {QString(), "sub"}};
    // With aborting on, the fatal error would end the test program before cdAndCreate could return
    // its empty path.
    const bool previous = Pellor::setFatalErrorsAbort(false);
    for (const Case& c : cases) {
        LogCapture log;
        EXPECT_TRUE(zemUtils::path::cdAndCreate(c.base, c.sub).isEmpty());
        EXPECT_TRUE(log.contains(QStringLiteral("Could not create path %1/sub").arg(c.base)));
    }
    Pellor::setFatalErrorsAbort(previous);
    // An empty base must not be taken as the current directory, where a relative "sub" would
    // appear.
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
    // A folder missing below ApplicationPath gives the fallback path, four levels up from there.
    EXPECT_EQ(Utils::getDir("missing"), QDir(app.path() + "/../../../../Apps/Pellor/missing").absolutePath());
    // Removed so that later tests do not find this temporary folder as their application path.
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
    // Linux keeps 16 bytes with the NUL, so 15 remain and the 18-byte name loses its last three.
    // In the fourteen-bytes row the two-byte character would take bytes 15 and 16, so it is
    // dropped whole.
    const std::vector<Case> cases = {
        {"Pellor Main Thread", "Pellor Main Thr"},
        {"MIDI Worker", "MIDI Worker"},
        {"exactly15bytes!", "exactly15bytes!"},
        {"fourteen-bytes\xc3\xa9", "fourteen-bytes"}, // not inside a UTF-8 sequence
        {"", ""},
    };
    for (const Case& c : cases) {
        QString seen;
        // A thread of its own per name leaves the main thread's name untouched; joining in the
        // same statement makes seen ready to read.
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
        // The literal is split because the escape would otherwise take the E as another hex digit.
        header.replace(0, 4,
                       "\x7f"
                       "ELF");
        header[4] = 2; // 64-bit class
        header[5] = 1; // little-endian
        // Low byte of the little-endian machine field; the high byte stays zero, which suffices
        // for ids below 256.
        header[18] = char(machine);
        QFile file(dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(header);
        // The file is closed when this local goes out of scope, before the caller opens it by
        // name.
        return file.fileName();
    };
    // 1 stands for x86, 2 for x86-64 and 0 for the other inputs here: another machine, a folder, a
    // missing file and a script.
    EXPECT_EQ(Pellor::getBinaryArch(elf("x86", 3)), 1);
    EXPECT_EQ(Pellor::getBinaryArch(elf("x64", 62)), 2);
    EXPECT_EQ(Pellor::getBinaryArch(elf("arm", 183)), 0);
    EXPECT_EQ(Pellor::getBinaryArch(dir.path()), 0);
    EXPECT_EQ(Pellor::getBinaryArch(dir.filePath("missing")), 0);
    QFile text(dir.filePath("text"));
    text.open(QIODevice::WriteOnly);
    text.write("#!/bin/sh\n");
    // Closing flushes the buffered text before getBinaryArch opens the file.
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
    // The copy goes once into a property that already holds 1 and once into one that cloneState
    // has to create.
    for (const Case& c :
         {Case {"existing destination", "/Engine/Deck2/Gain"}, Case {"missing destination", "/Copy/Gain"}}) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(Utils::cloneState(map.get(), "/Engine/Deck1/Gain", c.to));
        ASSERT_TRUE(map->propertyExists(c.to));
        const State copy = map->getProperty(c.to)->state();
        const State source = map->getProperty("/Engine/Deck1/Gain")->state();
        EXPECT_EQ(copy.type(), IntType);
        EXPECT_EQ(intOf(copy), 7);
        EXPECT_NE(copy.data(), source.data()); // its own bytes

        // Replacing the copy must leave the source at 7: the two properties are not linked
        // afterwards.
        map->getProperty(c.to)->replace(intState(9), false);
        EXPECT_EQ(intOf(map->getProperty("/Engine/Deck1/Gain")->state()), 7);
    }
}

TEST(PathHelpers, CloneStateWithoutSourceTouchesNothing)
{
    using namespace testsupport;
    zem::refptr<StateMap> map(new StateMap(new TestFactory, nullptr, true));
    // A failed clone leaves neither path in the map, so looking up the missing source must not
    // create it.
    EXPECT_FALSE(Utils::cloneState(map.get(), "/Missing", "/Destination"));
    EXPECT_FALSE(map->propertyExists("/Destination"));
    EXPECT_FALSE(map->propertyExists("/Missing"));

    LogCapture log;
    EXPECT_FALSE(Utils::cloneState(nullptr, "/a", "/b"));
    EXPECT_TRUE(log.contains("No state map"));
}

TEST(PathHelpers, StringBridgesKeepEveryCharacter)
{
    // UTF-8 spellings of the same texts: accents, combining marks, other
    // scripts, characters beyond 16 bits (surrogate pairs in Qt).
    const std::vector<const char*> texts = {
        "",
        "plain",
        "Caf\xc3\xa9",
        "e\xcc\x81",
        "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e",
        "\xf0\x9f\x8e\xa7 Mix",
        "\xc3\x84rger \xe2\x80\x93 \xe2\x80\x9cquoted\xe2\x80\x9d",
        "a/b\\c\n\t",
    };
    for (const char* utf8 : texts) {
        SCOPED_TRACE(utf8);
        const QString qt = QString::fromUtf8(utf8);
        const juce::String juce = juce::String::fromUTF8(utf8);
        EXPECT_EQ(Pellor::Utils::toJuceString(qt), juce);
        EXPECT_EQ(Pellor::Utils::fromJuceString(juce), qt);
        // QString counts UTF-16 units: the four-byte character followed by " Mix" is 5 characters
        // but 6 units, so the comparison goes through toUcs4.
        EXPECT_EQ(Pellor::Utils::toJuceString(qt).length(), qt.toUcs4().size()); // characters, not units
        EXPECT_EQ(Pellor::Utils::fromJuceString(Pellor::Utils::toJuceString(qt)), qt);
    }
}

TEST(PathHelpers, BytesFromOutsideBecomeValidText)
{
    // Names and tags are not always UTF-8 (a Latin-1 file name on a FAT stick):
    // every bad, cut or overlong sequence becomes U+FFFD and the rest stays.
    struct Case
    {
        const char* name;
        QByteArray bytes;
        std::vector<char32_t> expected;
    };
    const char32_t bad = 0xFFFD;
    // Replacement goes byte by byte, not once per sequence: the cut three-byte character gives two
    // U+FFFD, the surrogate form three and the five-byte form five. Decoding resumes at the next
    // good byte, so the slash, the z and the exclamation mark survive.
    const std::vector<Case> cases = {
        {"valid", QByteArray("Caf\xc3\xa9"), {'C', 'a', 'f', 0xE9}},
        {"Latin-1", QByteArray("Caf\xe9"), {'C', 'a', 'f', bad}},
        {"cut at the end", QByteArray("ab\xe2\x82"), {'a', 'b', bad, bad}},
        {"lead byte alone at the end", QByteArray("ok\xc3"), {'o', 'k', bad}},
        {"overlong slash", QByteArray("\xc0\xaf/x"), {bad, bad, '/', 'x'}},
        {"overlong three bytes", QByteArray("\xe0\x80\xaf"), {bad, bad, bad}},
        {"surrogate", QByteArray("\xed\xa0\x80z"), {bad, bad, bad, 'z'}},
        {"five-byte form", QByteArray("\xf8\x88\x80\x80\x80!"), {bad, bad, bad, bad, bad, '!'}},
        {"beyond U+10FFFF", QByteArray("\xf4\x90\x80\x80"), {bad, bad, bad, bad}},
        {"byte-order bytes", QByteArray("\xff\xfe"), {bad, bad}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const juce::String text = Pellor::Utils::juceStringFromUtf8(c.bytes.constData(), c.bytes.size());
        std::vector<char32_t> characters;
        for (auto p = text.getCharPointer(); !p.isEmpty();)
            characters.push_back(char32_t(p.getAndAdvance()));
        EXPECT_EQ(characters, c.expected);
        EXPECT_TRUE(juce::CharPointer_UTF8::isValidString(text.toRawUTF8(), int(text.getNumBytesAsUTF8())));
        // The std::string and NUL-terminated variants must agree with the sized one; none of the
        // rows contains a NUL that would end the text early.
        EXPECT_EQ(Pellor::Utils::juceStringFromUtf8(c.bytes.toStdString()), text);
        EXPECT_EQ(Pellor::Utils::juceStringFromUtf8(c.bytes.constData()), text) << "read up to the NUL";
    }

    // A JUCE string cannot hold a NUL: the text ends there.
    EXPECT_EQ(Pellor::Utils::juceStringFromUtf8("a\0b", 3), juce::String("a"));
    // A null pointer wins over the length 5 and gives an empty string.
    EXPECT_EQ(Pellor::Utils::juceStringFromUtf8(nullptr, 5), juce::String());
    EXPECT_EQ(Pellor::Utils::juceStringFromUtf8("", 0), juce::String());
}

TEST(PathHelpers, PaintItemsDrawsTheTreeWithDeviceTransforms)
{
    std::vector<RecordingItem::Paint> painted;
    QGraphicsScene scene;
    auto* parent = new RecordingItem("parent", &painted);
    parent->setPos(3, 4);
    scene.addItem(parent);
    auto* first = new RecordingItem("first", &painted, parent);
    first->setPos(20, 0);
    first->setScale(2);
    auto* grandChild = new RecordingItem("grandchild", &painted, first);
    grandChild->setPos(1, 1);
    auto* hidden = new RecordingItem("hidden", &painted, parent);
    hidden->setPos(0, 30);
    // paintItems does not go by visibility: this item is expected in the log like the others.
    hidden->setVisible(false);

    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    // A start other than identity shows that paintItems builds on the painter's transform: the
    // parent at 3, 4 ends up at 10, 13.
    const QTransform start = QTransform::fromTranslate(7, 9);
    painter.setWorldTransform(start);
    Pellor::Utils::paintItems(parent, &painter);

    // Each item replaces the transform with its device transform of the one
    // in force when it is reached: children start from their parent's.
    const QTransform parentT = parent->deviceTransform(start);
    const QTransform firstT = first->deviceTransform(parentT);
    // The order is depth first: grandchild comes before hidden, its parent's sibling.
    const std::vector<RecordingItem::Paint> expected = {
        {"parent", parentT},
        {"first", firstT},
        {"grandchild", grandChild->deviceTransform(firstT)},
        {"hidden", hidden->deviceTransform(parentT)},
    };
    // Stops here on a mismatch, since the loop indexes both lists by the expected size.
    ASSERT_EQ(painted.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(painted[i].name, expected[i].name) << i;
        EXPECT_EQ(painted[i].transform, expected[i].transform) << expected[i].name.toStdString();
    }
    // The painter comes back with the transform it had, so the caller can go on drawing.
    EXPECT_EQ(painter.worldTransform(), start);
}

TEST(PathHelpers, PaintItemsMakesADragPicture)
{
    std::vector<RecordingItem::Paint> painted;
    QGraphicsScene scene;
    auto* root = new QGraphicsRectItem(0, 0, 20, 20);
    root->setPen(Qt::NoPen);
    scene.addItem(root);
    auto* child = new RecordingItem("child", &painted, root);
    child->setPos(10, 12);

    QImage picture(20, 20, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so the alpha checks need this fill.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    Pellor::Utils::paintItems(root, &painter);
    painter.end();

    // The child's 4 by 4 fill at 10, 12 covers x 10 to 13 and y 12 to 15. Pixel 13, 15 is its last
    // corner; x 9 lies left of it and y 17 below, so both stay transparent.
    EXPECT_EQ(picture.pixelColor(11, 13), QColor(Qt::red));
    EXPECT_EQ(picture.pixelColor(13, 15), QColor(Qt::red));
    EXPECT_EQ(picture.pixelColor(9, 13).alpha(), 0);
    EXPECT_EQ(picture.pixelColor(11, 17).alpha(), 0);
}

TEST(PathHelpers, PaintItemsWithoutItemOrPainterDoesNothing)
{
    QGraphicsRectItem item(0, 0, 4, 4);
    QImage image(4, 4, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    LogCapture log;
    Pellor::Utils::paintItems(nullptr, &painter);
    Pellor::Utils::paintItems(&item, nullptr);
    EXPECT_EQ(log.count("No item or no painter given"), 2);
}

// Items and scenes need a widget application; everything else here is content with it.
int main(int argc, char** argv)
{
    // A platform chosen by the user wins; without one the tests run with no display. QApplication
    // reads the variable when it is constructed, so this must come first.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Brixel");
    QCoreApplication::setApplicationName("ZorvaneTests");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
