// Saving subtrees of the property tree as StateXML and restoring them: the
// exact document, the start-up restore order, node restores, loading into a
// prefix, atomic saves and damaged files.
#include "foundation/translators/ActionHoldTranslator.h"
#include "foundation/translators/ActionTriggerTranslator.h"
#include "foundation/translators/BiLinearTranslator.h"
#include "foundation/translators/BufferTranslator.h"
#include "foundation/translators/ByteArrayTranslator.h"
#include "foundation/translators/DeltaActionTranslator.h"
#include "foundation/translators/DoubleTranslator.h"
#include "foundation/translators/MeterTranslator.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/PingTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/TimeCodeLengthTranslator.h"
#include "foundation/translators/TimeTranslator.h"
#include "foundation/translators/WzParamTranslator.h"
#include "foundation/translators/ChildListTranslator.h"
#include "foundation/translators/IntegerTranslator.h"
#include "tests/common/LogCapture.h"
#include "foundation/files/StateDeSerializer.h"
#include "foundation/state/StateMap.h"
#include "foundation/state/StateNode.h"
#include "foundation/files/StateSerializer.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TranslatorFactory.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "tests/common/FileSizeLimit.h"
#include "tests/common/OpenFileLimit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace StateXmlTest_cpp {

// Copies the payload, so the result stays valid after the state changes or goes away. A state
// without payload gives an empty array, which lets two states be compared without a check for
// null.
QByteArray bytesOf(const State& state)
{
    return QByteArray(state.data(), state.size());
}

// A file that cannot be opened reads as empty, the same as an empty file. Tests that expect a file
// to be kept therefore compare with its non-empty content.
QByteArray readFile(const QString& fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Opening for writing alone cuts an existing file to length 0 first, so a shorter content leaves
// no tail of the old one. The file is closed, and its buffer written, when the function returns.
bool writeFile(const QString& fileName, const QByteArray& content)
{
    QFile file(fileName);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

/** The base64 text of an integer payload (value, minimum, maximum). */
QString integerText(std::int32_t value, std::int32_t minimum, std::int32_t maximum)
{
    const State state = IntegerTranslator::createInitialState(value, minimum, maximum);
    return QString::fromLatin1(bytesOf(state).toBase64());
}

/** A StateXML document with one subset "E" holding the given elements. */
QByteArray documentWith(const QString& elements, const QString& rev = QStringLiteral("1.0.0"))
{
    // A null rev leaves the attribute out altogether, while an empty but non-null rev would write
    // rev="". The version tests need the first form for files that carry no version.
    const QString revAttribute = rev.isNull() ? QString() : QStringLiteral(" rev=\"%1\"").arg(rev);
    // Both placeholders are filled in a single call, so a "%1" occurring inside the elements would
    // not be replaced by the rev attribute. The subset is named "E", hence a state "X" in it is
    // found at "/E/X".
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<StateXML%1>\n<subset name=\"E\" type=\"\">\n%2\n"
               "</subset>\n</StateXML>\n")
        .arg(revAttribute, elements)
        .toUtf8();
}

/** A "state" element of an integer value. */
QString integerElement(const QString& name, std::int32_t value)
{
    // Size 12 stands for the three 32-bit numbers value, minimum and maximum; the range is fixed
    // at 0 to 10. Tests compare the restored property with createInitialState(value, 0, 10) for
    // this reason.
    return QStringLiteral("<state name=\"%1\" type=\"9\" size=\"12\"><![CDATA[%2]]></state>")
        .arg(name, integerText(value, 0, 10));
}

/** Records the paths of the state changes it hears. */
class PathRecorder : public Property::Observer
{
public:
    // Paths are appended in the order of the calls and repeats are kept, so a test can check both
    // the order of the notifications and that none comes twice.
    void stateChanged(Property* property) override { paths.push_back(property->path()); }
    std::vector<std::string> paths;
};

/** Counts progress steps and keeps their texts. */
class StepRecorder : public StateNode::ProgressHandler
{
public:
    // The fraction is ignored. The expected number of steps is read from the handler's own total,
    // and the texts show which steps were really made.
    void progress(float, const QString& text) override { texts.append(text); }
    QStringList texts;
};

/**
    The tree the tests save and restore: the node "Engine" with a child node
    "Deck1", listed properties of several types, one unlisted property, and
    two list entries that name nothing set ("Ghost" has no property, "Unset"
    an unset one).
*/
struct EngineTree
{
    // The order of construction and registration is the order of the child list and so of the
    // saved document: Deck1 comes first, because the member deck is built before the body runs,
    // then Volume, Name and Blob. The last argument of registerProperty decides whether a property
    // is listed; Hidden passes false and is therefore not saved.
    EngineTree(StateMap* map, int volume, const char* name, int pitch)
        : engine(nullptr, "Engine", map, false)
        , deck(&engine, "Deck1", map, true)
    {
        pitchProperty =
            deck.registerProperty("Pitch", IntegerTranslator::createInitialState(pitch, -8, 8), false, false, true);
        volumeProperty = engine.registerProperty("Volume", IntegerTranslator::createInitialState(volume, 0, 100), false,
                                                 false, true);
        nameProperty =
            engine.registerProperty("Name", StringTranslator::createInitialState(name, false), false, false, true);
        // Blob starts without bytes, which gives the tests a value that has a type but size 0.
        blobProperty = engine.registerProperty("Blob", ByteArrayTranslator::createInitialState(), false, false, true);
        hiddenProperty =
            engine.registerProperty("Hidden", StringTranslator::createInitialState(name, false), false, false, false);
    }

    /** Adds the entries that name no set property. */
    void addUnsetEntries(StateMap* map)
    {
        // Asking for a property that does not exist creates it unset, so this line alone is enough
        // to make "/Engine/Unset".
        map->getProperty("/Engine/Unset");
        // The names are put into the child list directly, past registerProperty. That is what
        // leaves "Ghost" in the list without any property behind it.
        auto* list = dynamic_cast<ChildListTranslator*>(map->getProperty("/Engine/children")->translator());
        list->addChild("Ghost", nullptr);
        list->addChild("Unset", nullptr);
    }

    // engine must stay declared before deck: members are built in this order, and deck's
    // constructor takes a pointer to engine as its parent. They are destroyed in reverse, so the
    // child goes before its parent.
    StateNode engine;
    StateNode deck;
    zem::refptr<Property> pitchProperty;
    zem::refptr<Property> volumeProperty;
    zem::refptr<Property> nameProperty;
    zem::refptr<Property> blobProperty;
    zem::refptr<Property> hiddenProperty;
};

class StateXmlTest : public ::testing::Test
{
protected:
    static zem::refptr<StateMap> makeMap() { return new StateMap(new TranslatorFactory, nullptr, true); }

    QString path(const QString& name) const { return m_dir.path() + QLatin1Char('/') + name; }

    /** Attaches a reader of fileName to map, as the engine does at start-up. */
    static zem::refptr<StateDeSerializer> attach(const QString& fileName, StateMap* map,
                                                 const QString& expected = QStringLiteral("1.0.0"),
                                                 const QString& rootPath = QString(), bool check = false)
    {
        // The constructor itself puts the reader on the map, provided the file can be read and
        // passes the optional version check. Tests compare map->stateDeSerializer() with the
        // returned pointer to see whether that happened. The caller should keep the returned
        // pointer for as long as it uses the reader.
        return new StateDeSerializer(fileName, map, expected, QString(), rootPath, check);
    }

    // Each test runs on a fixture object of its own, so it starts with an empty folder, which is
    // deleted with its contents at the end. Fixed names such as "s.xml" cannot clash between
    // tests.
    QTemporaryDir m_dir;
};

// ---------------------------------------------------------------------------
// Writing

TEST_F(StateXmlTest, SavedSubtreeIsTheExactDocument)
{
    zem::refptr<StateMap> map = makeMap();
    EngineTree tree(map.get(), 7, "Zorvane", -3);
    // Adds "Ghost" and "Unset" to Engine's list. Neither may leave an element in the document, and
    // neither may make the save fail.
    tree.addUnsetEntries(map.get());

    zem::refptr<StateSerializer> writer = new StateSerializer(map.get());
    ASSERT_TRUE(
        writer->saveToFile(path("PellorEngineState.xml"), {QStringLiteral("/Engine/")}, QStringLiteral("1.0.0")));

    // The payloads are the raw little-endian bytes in base64. Pitch is FD FF FF FF, F8 FF FF FF,
    // 08 00 00 00, which is -3 in the range -8 to 8; Volume is 7 in the range 0 to 100 (64 hex).
    // Name has size 8 for its seven letters and one zero byte. Elements follow the child list, so
    // Deck1 stands before Volume.
    const QByteArray expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<StateXML rev=\"1.0.0\">\n"
        "    <subset name=\"Engine\" type=\"\">\n"
        "        <node name=\"Deck1\" type=\"Node\">\n"
        "            <state name=\"Pitch\" type=\"9\" size=\"12\"><![CDATA[/f////j///8IAAAA]]></state>\n"
        "        </node>\n"
        "        <state name=\"Volume\" type=\"9\" size=\"12\"><![CDATA[BwAAAAAAAABkAAAA]]></state>\n"
        "        <state name=\"Name\" type=\"7\" size=\"8\"><![CDATA[Wm9ydmFuZQA=]]></state>\n"
        "        <state name=\"Blob\" type=\"14\" size=\"0\"><![CDATA[]]></state>\n"
        "    </subset>\n"
        "</StateXML>\n";
    EXPECT_EQ(readFile(path("PellorEngineState.xml")), expected);
}

TEST_F(StateXmlTest, SaveToStringHasNoEncodingAndNoRev)
{
    zem::refptr<StateMap> map = makeMap();
    EngineTree tree(map.get(), 7, "Zorvane", -3);
    QString out;
    // The node at the end of the path becomes the top element. Deck1 is written as a "subset"
    // here, although it is a "node" when Engine is saved, and its parent does not appear at all.
    ASSERT_TRUE(StateSerializer(map.get()).saveToString(out, QStringLiteral("/Engine/Deck1/")));
    EXPECT_EQ(
        out,
        QStringLiteral("<?xml version=\"1.0\"?>\n"
                       "<StateXML>\n"
                       "    <subset name=\"Deck1\" type=\"\">\n"
                       "        <state name=\"Pitch\" type=\"9\" size=\"12\"><![CDATA[/f////j///8IAAAA]]></state>\n"
                       "    </subset>\n"
                       "</StateXML>\n"));
}

TEST_F(StateXmlTest, SavedPathForms)
{
    zem::refptr<StateMap> map = makeMap();
    // A node with an empty name and no parent stands at "/", so saving "/" finds a child list
    // there. Its subset is then named "/".
    StateNode root(nullptr, "", map.get(), false);
    EngineTree tree(map.get(), 7, "Zorvane", -3);
    root.addChildNode(&tree.engine);

    struct Case
    {
        const char* path;
        const char* contains;    // a line the document must hold, or null
        const char* notContains; // a text it must not hold, or null
    };
    const std::vector<Case> cases = {
        {"/", "<subset name=\"/\" type=\"\">", nullptr},
        {"/Engine/Volume/", "<StateXML>\n    <state name=\"Volume\" type=\"9\"", nullptr},
        // Without the trailing "/" the path is read as the property at "/":
        // nothing stands there, nothing is written, and that is no failure.
        {"/Engine", nullptr, "subset"},
        {"/Nowhere/", nullptr, "subset"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        QString out;
        // All four forms report success, including the two that write nothing. A caller cannot
        // tell from the result whether a path named anything.
        EXPECT_TRUE(StateSerializer(map.get()).saveToString(out, QString::fromLatin1(c.path)));
        if (c.contains != nullptr) {
            EXPECT_TRUE(out.contains(QString::fromLatin1(c.contains))) << out.toStdString();
        }
        if (c.notContains != nullptr) {
            EXPECT_FALSE(out.contains(QString::fromLatin1(c.notContains))) << out.toStdString();
        }
    }
    // Unlinks engine while both nodes still exist. Locals are destroyed in reverse order, so tree
    // goes before root, and root should not be left pointing at a node that is gone.
    root.removeChildNode(&tree.engine);
}

TEST_F(StateXmlTest, ChildrenThatAreNotAChildListFailTheirPathOnly)
{
    zem::refptr<StateMap> map = makeMap();
    EngineTree tree(map.get(), 7, "Zorvane", -3);
    // Puts a text where a child list is expected, so the walk below "/Broken/" has no names to
    // follow.
    map->getProperty("/Broken/children")->replace(StringTranslator::createInitialState("x", false), true);

    // Whichever path comes last, one failed path fails the save; the good
    // path is still written.
    const std::vector<QStringList> orders = {
        {QStringLiteral("/Engine/"), QStringLiteral("/Broken/")},
        {QStringLiteral("/Broken/"), QStringLiteral("/Engine/")},
    };
    for (const QStringList& paths : orders) {
        SCOPED_TRACE(paths.join(QLatin1Char(' ')).toStdString());
        LogCapture log;
        StateSerializer writer(map.get());
        // The result covers all paths together. With the bad path first, the later success of
        // "/Engine/" must not overwrite the failure.
        EXPECT_FALSE(writer.saveToFile(path("state.xml"), paths, QStringLiteral("1.0.0")));
        // A path that fails does not hold back the file. This differs from a write error, after
        // which the previous file stays in place.
        const QByteArray written = readFile(path("state.xml"));
        EXPECT_TRUE(written.contains("<subset name=\"Engine\" type=\"\">"));
        EXPECT_FALSE(written.contains("Broken"));
        EXPECT_TRUE(log.contains(QStringLiteral("not a child list")));
    }
}

TEST_F(StateXmlTest, AFailedNestedNodeClosesEveryElementAndStopsItsParent)
{
    zem::refptr<StateMap> map = makeMap();
    EngineTree tree(map.get(), 7, "Zorvane", -3);
    // Deck1 comes first in Engine's list: its broken list stops Engine's walk.
    map->getProperty("/Engine/Deck1/children")->set(StringTranslator::createInitialState("x", false), true);
    LogCapture log;
    QString out;
    EXPECT_FALSE(StateSerializer(map.get()).saveToString(out, QStringLiteral("/Engine/")));
    // Nothing of Deck1 is written, and Volume, Name and Blob are missing too, because the walk
    // ends at the failed child. The elements opened so far are still closed, so the result stays
    // well-formed XML.
    EXPECT_EQ(out,
              QStringLiteral("<?xml version=\"1.0\"?>\n"
                             "<StateXML>\n"
                             "    <subset name=\"Engine\" type=\"\"/>\n"
                             "</StateXML>\n"));
}

TEST_F(StateXmlTest, EmptyPathListWritesAnEmptyDocumentAndReportsFailure)
{
    zem::refptr<StateMap> map = makeMap();
    // The result is false although a valid document is written: with no path given, nothing counts
    // as saved.
    EXPECT_FALSE(StateSerializer(map.get()).saveToFile(path("empty.xml"), {}, QStringLiteral("1.0.0")));
    EXPECT_TRUE(readFile(path("empty.xml")).contains("<StateXML rev=\"1.0.0\"/>"));
}

TEST_F(StateXmlTest, ProgressIsReportedPerSavedPath)
{
    zem::refptr<StateMap> map = makeMap();
    EngineTree tree(map.get(), 7, "Zorvane", -3);
    StepRecorder steps;
    EXPECT_TRUE(StateSerializer(map.get()).saveToFile(path("s.xml"),
                                                      {QStringLiteral("/Engine/"), QStringLiteral("/Engine/Deck1/")},
                                                      QStringLiteral("1.0.0"), &steps));
    // The total is the number of paths, not of nodes: "/Engine/" also writes Deck1 but makes one
    // step. The second step comes from naming Deck1 as a path of its own.
    EXPECT_EQ(steps.total, 2.0f);
    EXPECT_EQ(steps.texts,
              QStringList({QStringLiteral("Writing /Engine/..."), QStringLiteral("Writing /Engine/Deck1/...")}));
}

// ---------------------------------------------------------------------------
// Atomic saves

TEST_F(StateXmlTest, FailedSaveLeavesThePreviousFile)
{
    zem::refptr<StateMap> map = makeMap();
    EngineTree tree(map.get(), 7, "Zorvane", -3);
    // Enough entries that the document is far larger than the old file.
    for (int i = 0; i < 200; ++i)
        tree.engine.registerProperty("Setting" + std::to_string(i), IntegerTranslator::createInitialState(i, 0, 1000),
                                     false, false, true);

    const QString target = path("PellorEngineState.xml");
    // The old file is a valid document with a different Volume (3, not 7), so comparing the bytes
    // later shows whether anything of the new save reached it.
    const QByteArray previous = documentWith(integerElement(QStringLiteral("Volume"), 3));
    ASSERT_TRUE(writeFile(target, previous));

    {
        // An entry takes at least 87 bytes with its indentation and line break, so 200 of them
        // make more than 17,000 bytes and the write fails partway. The block ends the limit before
        // the file is read back and before the second save, which has to succeed.
        testsupport::FileSizeLimit limit(4096); // the disk "fills up" after 4 KiB
        ASSERT_TRUE(limit.active());
        LogCapture log;
        EXPECT_FALSE(
            StateSerializer(map.get()).saveToFile(target, {QStringLiteral("/Engine/")}, QStringLiteral("1.0.0")));
        EXPECT_TRUE(log.contains(QStringLiteral("the old file stays")));
    }
    EXPECT_EQ(readFile(target), previous);
    // The folder must hold the target and nothing else, so a partly written file under another
    // name would fail the test.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList({QStringLiteral("PellorEngineState.xml")}))
        << "no temporary file is left behind";

    // Without the fault the same save replaces the file.
    EXPECT_TRUE(StateSerializer(map.get()).saveToFile(target, {QStringLiteral("/Engine/")}, QStringLiteral("1.0.0")));
    // Setting199 was registered last and is therefore the last state in the subset. Finding it
    // shows that the document was not cut short.
    EXPECT_TRUE(readFile(target).contains("Setting199"));
}

TEST_F(StateXmlTest, SaveIntoAnUnwritableFolderFails)
{
    zem::refptr<StateMap> map = makeMap();
    EngineTree tree(map.get(), 7, "Zorvane", -3);
    ASSERT_TRUE(writeFile(path("plainfile"), "x"));
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("folder.xml")));

    // These targets fail for different reasons, and each has to be reported by the result and by
    // the log.
    std::vector<QString> targets = {
        path("missing/state.xml"),   // the folder does not exist
        path("plainfile/state.xml"), // the "folder" is a file
        path("folder.xml"),          // the target is a folder
    };
    for (const QString& target : targets) {
        SCOPED_TRACE(target.toStdString());
        LogCapture log;
        EXPECT_FALSE(
            StateSerializer(map.get()).saveToFile(target, {QStringLiteral("/Engine/")}, QStringLiteral("1.0.0")));
        // Exactly one message is expected per failed save, so an error that is logged again
        // further up would be noticed.
        EXPECT_EQ(log.count(QStringLiteral("StateSerializer::saveToFile")), 1);
    }
    // The plain file that was used as a folder name must come through unchanged.
    EXPECT_EQ(readFile(path("plainfile")), QByteArray("x"));
}

TEST_F(StateXmlTest, SaveThatCannotCreateItsFileKeepsThePreviousFile)
{
    // The folder refuses a new file: through its permissions, which do not bind root (so
    // that case runs only for other users), or through the process's open-file limit,
    // which binds everyone.
    zem::refptr<StateMap> map = makeMap();
    EngineTree tree(map.get(), 7, "Zorvane", -3);
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("ro")));
    const QString target = path("ro/state.xml");
    ASSERT_TRUE(writeFile(target, "old"));
    const QFile::Permissions writable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

    {
        SCOPED_TRACE("read-only folder");
        // Permission bits do not stop root, for whom the save would succeed and the expectation
        // would fail.
        if (geteuid() != 0) {
            // The owner's execute bit stays set because a folder needs it for reaching the files
            // inside. Without the write bit no new file can be created there.
            QFile::setPermissions(path("ro"), QFile::ReadOwner | QFile::ExeOwner);
            EXPECT_FALSE(
                StateSerializer(map.get()).saveToFile(target, {QStringLiteral("/Engine/")}, QStringLiteral("1.0.0")));
            // Write access comes back before the next case runs, and the temporary folder could
            // not be emptied at the end without it.
            QFile::setPermissions(path("ro"), writable);
            EXPECT_EQ(readFile(target), QByteArray("old"));
        }
    }
    {
        SCOPED_TRACE("no file can be opened");
        LogCapture log;
        // Starts as true, so that the check below passes only if the save itself returned false.
        bool saved = true;
        {
            // The limit lives in a block of its own because the checks after it open files
            // themselves: readFile() would return an empty array while no file can be opened.
            testsupport::OpenFileLimit limit;
            ASSERT_TRUE(limit.active());
            saved =
                StateSerializer(map.get()).saveToFile(target, {QStringLiteral("/Engine/")}, QStringLiteral("1.0.0"));
        }
        EXPECT_FALSE(saved);
        EXPECT_EQ(log.count(QStringLiteral("StateSerializer::saveToFile")), 1);
        EXPECT_EQ(readFile(target), QByteArray("old"));
        EXPECT_EQ(QDir(path("ro")).entryList(QDir::Files), QStringList({QStringLiteral("state.xml")}));
    }
}

// ---------------------------------------------------------------------------
// Start-up restore

TEST_F(StateXmlTest, StartUpRestoreKeepsSavedValuesSilentlyThenNotifiesOnceInPathOrder)
{
    const QString file = path("PellorEngineState.xml");
    // The payloads are copied out here because the first map and its tree are gone when the
    // comparison is made.
    QByteArray savedPitch, savedVolume, savedName, savedSwitch, savedUmlaut;
    {
        zem::refptr<StateMap> map = makeMap();
        EngineTree tree(map.get(), 7, "Zorvane", -3);
        savedSwitch =
            bytesOf(tree.engine
                        .registerProperty("alpha", TwoStateTranslator::createInitialState(false, true, "Off", "On"),
                                          false, false, true)
                        ->state());
        savedUmlaut = bytesOf(
            tree.engine.registerProperty("Größe", IntegerTranslator::createInitialState(42, 0, 99), false, false, true)
                ->state());
        savedPitch = bytesOf(tree.pitchProperty->state());
        savedVolume = bytesOf(tree.volumeProperty->state());
        savedName = bytesOf(tree.nameProperty->state());
        ASSERT_TRUE(StateSerializer(map.get()).saveToFile(file, {QStringLiteral("/Engine/")}, QStringLiteral("1.0.0")));
    }

    zem::refptr<StateMap> map = makeMap();
    PathRecorder observer;
    const std::vector<const char*> observed = {"/Engine/Volume", "/Engine/alpha", "/Engine/Deck1/Pitch",
                                               "/Engine/Name",   "/Engine/Größe", "/Engine/Hidden"};
    // The observers are attached before anything is registered. Looking a path up creates the
    // property unset, and registering it later finds the same property with its observer in place.
    for (const char* p : observed)
        map->getProperty(p)->addObserver(&observer); // unset: nothing heard yet

    zem::refptr<StateDeSerializer> reader = attach(file, map.get());
    ASSERT_EQ(map->stateDeSerializer(), reader.get());
    EXPECT_EQ(reader->fileVersion(), QStringLiteral("1.0.0"));

    // The initial values differ from the saved ones (50 against 7, "Other" against "Zorvane", 4
    // against -3), so equal bytes further down prove that they came from the file. Each listed
    // registration asks the attached reader first.
    EngineTree tree(map.get(), 50, "Other", 4);
    zem::refptr<Property> umlaut =
        tree.engine.registerProperty("Größe", IntegerTranslator::createInitialState(1, 0, 99), false, false, true);
    zem::refptr<Property> alpha = tree.engine.registerProperty(
        "alpha", TwoStateTranslator::createInitialState(true, true, "Off", "On"), false, false, true);
    EXPECT_TRUE(observer.paths.empty()) << "no notification while the reader is attached";

    // The whole payload is compared, not just the number, so the range and the labels are covered
    // as well.
    EXPECT_EQ(bytesOf(tree.pitchProperty->state()), savedPitch);
    EXPECT_EQ(bytesOf(tree.volumeProperty->state()), savedVolume);
    EXPECT_EQ(bytesOf(tree.nameProperty->state()), savedName);
    EXPECT_EQ(bytesOf(alpha->state()), savedSwitch);
    EXPECT_EQ(bytesOf(umlaut->state()), savedUmlaut);
    EXPECT_EQ(StringTranslator::stringFromState(tree.hiddenProperty->state()), QStringLiteral("Other"))
        << "an unlisted property takes its initial value";

    // A forced registration gives the initial value even with a saved one.
    zem::refptr<Property> forced =
        tree.engine.registerProperty("Volume", IntegerTranslator::createInitialState(99, 0, 100), false, true, true);
    EXPECT_EQ(bytesOf(forced->state()), bytesOf(IntegerTranslator::createInitialState(99, 0, 100)));
    // Puts the saved value 7 back after the forced 99. Volume has now changed several times, yet
    // it may be reported just once.
    forced->replace(IntegerTranslator::createInitialState(7, 0, 100), true);

    // Taking the reader off does not send anything by itself. The collected changes go out with
    // updateObservers(), so these two calls belong together in this order.
    map->setStateDeSerializer(nullptr);
    EXPECT_TRUE(observer.paths.empty());
    map->updateObservers();
    // Byte-wise order: upper case before lower case.
    EXPECT_EQ(observer.paths,
              (std::vector<std::string> {"/Engine/Deck1/Pitch", "/Engine/Größe", "/Engine/Hidden", "/Engine/Name",
                                         "/Engine/Volume", "/Engine/alpha"}));
}

TEST_F(StateXmlTest, ReaderLooksPathsUpBelowItsRootPath)
{
    const QString file = path("s.xml");
    ASSERT_TRUE(writeFile(file, documentWith(integerElement(QStringLiteral("X"), 5))));
    struct Case
    {
        const char* rootPath;
        const char* propertyPath;
        bool found;
    };
    // The root path is cut off the front of a property path before the lookup: "/Engine/Rack/E/X"
    // below "/Engine/Rack/" is looked up as "E/X". A null root path and "/" behave alike. The last
    // two rows miss on the state's name and on the subset's name.
    const std::vector<Case> cases = {
        {nullptr, "/E/X", true},   {"/", "/E/X", true},  {"/Engine/Rack/", "/Engine/Rack/E/X", true},
        {"/Other/", "/E/X", true}, // a path outside the root path is looked up whole
        {"/", "/E/Y", false},      {"/", "/F/X", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.propertyPath);
        zem::refptr<StateMap> map = makeMap();
        zem::refptr<StateDeSerializer> reader =
            attach(file, map.get(), QStringLiteral("1.0.0"), QString::fromLatin1(c.rootPath));
        // parseState both looks the path up and writes the value into the map; its result tells
        // whether a state was found and applied.
        EXPECT_EQ(reader->parseState(QString::fromLatin1(c.propertyPath)), c.found);
        if (c.found) {
            EXPECT_EQ(bytesOf(map->getProperty(c.propertyPath)->state()),
                      bytesOf(IntegerTranslator::createInitialState(5, 0, 10)));
        }
        map->setStateDeSerializer(nullptr);
    }
}

TEST_F(StateXmlTest, NodeFromPathTakesTheFirstMatchAtEachLevel)
{
    QDomDocument document;
    ASSERT_TRUE(document.setContent(QStringLiteral("<StateXML><subset name=\"a\"><node name=\"c\" id=\"early\"/><node "
                                                   "name=\"b\"><node name=\"c\" id=\"deep\"/></node>"
                                                   "</subset></StateXML>")));
    QDomNode root = document.documentElement();
    // Two nodes are named "c". The one directly below "a" stands before "b", and it is returned
    // although the path goes through "b". Callers cannot rely on the middle of a path to tell
    // equal names apart.
    EXPECT_EQ(
        StateDeSerializer::nodeFromPath(&root, QStringLiteral("a/b/c")).toElement().attribute(QStringLiteral("id")),
        QStringLiteral("early"));
    EXPECT_EQ(
        StateDeSerializer::nodeFromPath(&root, QStringLiteral("/a/b")).toElement().attribute(QStringLiteral("name")),
        QStringLiteral("b"));
    // A path without a match gives a null node, not the last element that still matched.
    EXPECT_TRUE(StateDeSerializer::nodeFromPath(&root, QStringLiteral("/x/y")).isNull());
    // The count covers all depths: both "c" nodes and "b" make 3. The "subset" element is not
    // counted.
    EXPECT_EQ(StateDeSerializer::estimate(document.documentElement()), 3);
    // The element itself is not counted, only the "node" elements below it.
    EXPECT_EQ(StateDeSerializer::estimate(document.documentElement().firstChildElement().firstChildElement()), 0);
    EXPECT_EQ(StateDeSerializer::estimate(document.documentElement().firstChildElement().lastChildElement()), 1);
}

TEST_F(StateXmlTest, ZeroSizeStateReadsBackWithoutPayload)
{
    const QString file = path("s.xml");
    ASSERT_TRUE(
        writeFile(file, documentWith(QStringLiteral("<state name=\"B\" type=\"14\" size=\"0\"><![CDATA[]]></state>"))));
    zem::refptr<StateMap> map = makeMap();
    zem::refptr<StateDeSerializer> reader = attach(file, map.get());
    // Type 14 accepts an empty payload. The restored state keeps its type, so it can be told apart
    // from a property that was not found in the file.
    ASSERT_TRUE(reader->parseState(QStringLiteral("/E/B")));
    const State restored = map->getProperty("/E/B")->state();
    EXPECT_EQ(restored.type(), 14);
    EXPECT_EQ(restored.size(), 0);
    map->setStateDeSerializer(nullptr);
}

TEST_F(StateXmlTest, VersionRulesAndTheCheckFlag)
{
    // One ordinary value and one that the version rules treat specially. The rule reacts to the
    // name QualityLevelMp3 here too, although the path does not start with "/Engine/Preferences/".
    const QString elements =
        integerElement(QStringLiteral("X"), 5) + integerElement(QStringLiteral("QualityLevelMp3"), 6);
    struct Case
    {
        const char* name;
        QString rev; // null: no "rev" attribute
        bool check;
        bool attached;
        bool keepsX;
        bool keepsQuality;
    };
    // Without the check flag versions are compared as numbers, and even a newer file is attached,
    // though nothing in it is restored. With the flag the text must match exactly: "1.0" then
    // keeps the reader off the map, while the same text is fine in the second row.
    const std::vector<Case> cases = {
        {"same version", QStringLiteral("1.0.0"), false, true, true, true},
        {"numerically equal", QStringLiteral("1.0"), false, true, true, true},
        {"older file", QStringLiteral("0.9"), false, true, true, false},
        {"no rev", QString(), false, true, true, false},
        {"newer file", QStringLiteral("2.0.0"), false, true, false, false},
        {"check, exact text", QStringLiteral("1.0.0"), true, true, true, true},
        {"check, other text", QStringLiteral("1.0"), true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path("v.xml");
        ASSERT_TRUE(writeFile(file, documentWith(elements, c.rev)));
        zem::refptr<StateMap> map = makeMap();
        LogCapture log;
        zem::refptr<StateDeSerializer> reader = attach(file, map.get(), QStringLiteral("1.0.0"), QString(), c.check);
        EXPECT_EQ(map->stateDeSerializer() == reader.get(), c.attached);
        // parseState is called on the reader directly, so the last row also shows that a refused
        // file yields nothing when asked past the map.
        EXPECT_EQ(reader->parseState(QStringLiteral("/E/X")), c.keepsX);
        EXPECT_EQ(reader->parseState(QStringLiteral("/E/QualityLevelMp3")), c.keepsQuality);
        if (!c.attached) {
            EXPECT_TRUE(log.contains(QStringLiteral("denied the File due to version mismatch")));
        }
        map->setStateDeSerializer(nullptr);
    }
}

TEST_F(StateXmlTest, ForeignRootStillAttachesWithoutVersion)
{
    const QString file = path("f.xml");
    ASSERT_TRUE(writeFile(file,
                          "<Other rev=\"1.0.0\"><subset name=\"E\">" + integerElement(QStringLiteral("X"), 5).toUtf8()
                              + "</subset></Other>"));
    zem::refptr<StateMap> map = makeMap();
    zem::refptr<StateDeSerializer> reader = attach(file, map.get());
    EXPECT_EQ(map->stateDeSerializer(), reader.get());
    // The root does have a "rev" attribute, but it is ignored because the element is not StateXML.
    // The version is null, not "1.0.0".
    EXPECT_TRUE(reader->fileVersion().isNull());
    // A null file version is lower than the expected one: plain values stand.
    EXPECT_TRUE(reader->parseState(QStringLiteral("/E/X")));
    map->setStateDeSerializer(nullptr);
}

// ---------------------------------------------------------------------------
// Damaged files

TEST_F(StateXmlTest, UnreadableFileLeavesTheReaderDetached)
{
    QByteArray valid = documentWith(integerElement(QStringLiteral("Volume"), 5));
    struct Case
    {
        const char* name;
        QByteArray content;
        bool logged;
    };
    // The document reader recurses once per level: this depth would overflow its stack.
    const int depth = 200000;
    const QByteArray deep = "<StateXML rev=\"1.0.0\">" + QByteArray("<node name=\"n\">").repeated(depth)
        + QByteArray("</node>").repeated(depth) + "</StateXML>";
    // Entity "b" stands for four times "a", 40 characters in all. Nesting of this kind can grow a
    // small file enormously, so a document type leads to refusal.
    const QByteArray entities = "<!DOCTYPE StateXML [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
                                "<StateXML rev=\"1.0.0\"><node name=\"&b;\"/></StateXML>";
    // The binary row gives its length explicitly because the content begins with a zero byte, at
    // which a plain C string would end. It has 10 bytes: three control bytes and "garbage".
    const std::vector<Case> cases = {
        {"truncated", valid.left(valid.size() / 2), true},
        {"empty", QByteArray(), true},
        {"binary", QByteArray("\x00\x01\x02garbage", 10), true},
        {"deeply nested", deep, true},
        {"document type", entities, true},
        {"missing", QByteArray(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QStringLiteral("%1.xml").arg(QLatin1String(c.name)));
        // The "missing" row must not create its file. Each row has a file name of its own, so none
        // is left over from an earlier round.
        if (std::strcmp(c.name, "missing") != 0) {
            ASSERT_TRUE(writeFile(file, c.content));
        }
        zem::refptr<StateMap> map = makeMap();
        LogCapture log;
        zem::refptr<StateDeSerializer> reader = attach(file, map.get());
        EXPECT_EQ(map->stateDeSerializer(), nullptr);
        // A file that does not exist is normal, as on a first start, and is not logged. A file
        // that exists but cannot be read is logged once.
        EXPECT_EQ(log.count(QStringLiteral("not a readable state file")), c.logged ? 1 : 0);

        // Registrations then behave as without a reader.
        StateNode engine(nullptr, "E", map.get(), false);
        zem::refptr<Property> volume =
            engine.registerProperty("Volume", IntegerTranslator::createInitialState(9, 0, 10), false, false, true);
        EXPECT_EQ(bytesOf(volume->state()), bytesOf(IntegerTranslator::createInitialState(9, 0, 10)));
        // Without a reader on the map there is nothing to restore from, so the call reports
        // failure and leaves the children alone.
        EXPECT_FALSE(engine.restoreFromState(true, nullptr));
    }
}

TEST_F(StateXmlTest, AFileCutAnywhereRestoresNothing)
{
    // A cut file lacks the children behind the cut: a node restore from it
    // would delete them. Every cut before the root's end tag must leave the
    // reader detached.
    const QString file = path("PellorEngineState.xml");
    zem::refptr<StateMap> map = makeMap();
    EngineTree tree(map.get(), 7, "Zorvane", -3);
    ASSERT_TRUE(StateSerializer(map.get()).saveToFile(file, {QStringLiteral("/Engine/")}, QStringLiteral("1.0.0")));
    const QByteArray whole = readFile(file);
    const QByteArray endTag("</StateXML>");
    // The offset just behind the root's end tag. A file cut there lacks at most the final line
    // break and is complete XML, so the loop stops one byte before it.
    const int complete = whole.lastIndexOf(endTag) + endTag.size();
    // Guards the loop: if the tag were not found, lastIndexOf would give -1 and the sum would be
    // 10, below the tag's 11 characters. The loop would then run over a few bytes and prove very
    // little.
    ASSERT_GT(complete, endTag.size());

    auto* engineList = dynamic_cast<ChildListTranslator*>(map->getProperty("/Engine/children")->translator());
    ASSERT_NE(engineList, nullptr);
    // A copy of the names, taken before the cut files are tried. It is compared after the loop and
    // again after the full restores.
    const QStringList children = engineList->children();
    for (int cut = 0; cut < complete; ++cut) {
        ASSERT_TRUE(writeFile(file, whole.left(cut)));
        LogCapture log;
        zem::refptr<StateDeSerializer> reader = attach(file, map.get());
        EXPECT_EQ(map->stateDeSerializer(), nullptr) << "cut after " << cut << " bytes";
        // A refused file must make the restore fail before it compares any children. Otherwise
        // those behind the cut would look deleted and be removed from the tree.
        EXPECT_FALSE(tree.engine.restoreFromState(true, nullptr)) << "cut after " << cut << " bytes";
        map->setStateDeSerializer(nullptr);
    }
    EXPECT_EQ(engineList->children(), children);
    EXPECT_NE(tree.engine.firstChildNode("Deck1"), nullptr);

    // The whole file, with or without its last line break, restores.
    for (const QByteArray& content : {whole, whole.left(complete)}) {
        ASSERT_TRUE(writeFile(file, content));
        zem::refptr<StateDeSerializer> reader = attach(file, map.get());
        // Restoring from the complete file succeeds and finds all the children, so the list stays
        // as it was.
        EXPECT_TRUE(tree.engine.restoreFromState(true, nullptr));
        map->setStateDeSerializer(nullptr);
    }
    EXPECT_EQ(engineList->children(), children);
}

TEST_F(StateXmlTest, DamagedStatesAreRefusedAndTheRestRestores)
{
    // The twelve bytes of the value 5 in the range 0 to 10. The rows reuse them with a wrong type
    // or size, so the attribute is then the one thing at fault.
    const QString good = integerText(5, 0, 10);
    struct Case
    {
        const char* name;
        QString element; // stands for the property "/E/X"
        const char* log;
    };
    // The checks build on each other: base64, then the size against the decoded bytes, then the
    // type, then the type's own layout. Sizes 11 and 13 fail against the 12 decoded bytes. Type
    // "abc" reads as 0 and is refused because that type needs more than 12 bytes, as type 1 does.
    const std::vector<Case> cases = {
        {"bad base64", QStringLiteral("<state name=\"X\" type=\"9\" size=\"12\"><![CDATA[BQAA*AAAAAAKAAAA]]></state>"),
         "not base64"},
        {"one byte more than size",
         QStringLiteral("<state name=\"X\" type=\"9\" size=\"11\"><![CDATA[%1]]></state>").arg(good),
         "disagrees with size"},
        {"one byte less than size",
         QStringLiteral("<state name=\"X\" type=\"9\" size=\"13\"><![CDATA[%1]]></state>").arg(good),
         "disagrees with size"},
        {"negative size", QStringLiteral("<state name=\"X\" type=\"9\" size=\"-12\"><![CDATA[%1]]></state>").arg(good),
         "disagrees with size"},
        {"integer below its layout",
         QStringLiteral("<state name=\"X\" type=\"9\" size=\"4\"><![CDATA[BQAAAA==]]></state>"),
         "size below the layout"},
        {"non-numeric type reads as 0",
         QStringLiteral("<state name=\"X\" type=\"abc\" size=\"12\"><![CDATA[%1]]></state>").arg(good),
         "size below the layout"},
        {"two-state below its layout",
         QStringLiteral("<state name=\"X\" type=\"1\" size=\"12\"><![CDATA[%1]]></state>").arg(good),
         "size below the layout"},
        {"text without its flag byte", QStringLiteral("<state name=\"X\" type=\"7\" size=\"0\"><![CDATA[]]></state>"),
         "size below the layout"},
        {"unknown type", QStringLiteral("<state name=\"X\" type=\"99\" size=\"12\"><![CDATA[%1]]></state>").arg(good),
         "not a value type"},
        {"metadata type", QStringLiteral("<state name=\"X\" type=\"-10\" size=\"12\"><![CDATA[%1]]></state>").arg(good),
         "not a value type"},
        {"change message",
         QStringLiteral("<state name=\"X\" type=\"1012\" size=\"12\"><![CDATA[%1]]></state>").arg(good),
         "not a value type"},
        // count 5, then nothing
        {"child list running past its end",
         QStringLiteral("<state name=\"X\" type=\"5\" size=\"4\"><![CDATA[BQAAAA==]]></state>"), "damaged child list"},
        // 29 bytes whose count says 2 entries
        {"string list count past its end",
         QStringLiteral("<state name=\"X\" type=\"4\" size=\"29\"><![CDATA[%1]]></state>")
             .arg(QString::fromLatin1(
                 QByteArray("\0\0\0\0\0\0\0\0\1\1\0\0\2\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 29).toBase64())),
         "entry count beyond"},
        // The controller layer knows the assignment records; without it they
        // cannot be checked, so they are not applied.
        {"assignment record without the controller layer",
         QStringLiteral("<state name=\"X\" type=\"15\" size=\"217\"><![CDATA[%1]]></state>")
             .arg(QString::fromLatin1(QByteArray(217, '\0').toBase64())),
         "no layout known"},
        {"node where a state is expected",
         QStringLiteral(
             "<node name=\"X\" type=\"Node\"><state name=\"Y\" type=\"9\" size=\"12\"><![CDATA[%1]]></state></node>")
             .arg(good),
         "not a state element"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path("damaged.xml");
        // A sound state follows the damaged one in the same subset, to show that the damage stays
        // limited to its own value.
        ASSERT_TRUE(writeFile(file, documentWith(c.element + integerElement(QStringLiteral("Good"), 5))));
        zem::refptr<StateMap> map = makeMap();
        zem::refptr<StateDeSerializer> reader = attach(file, map.get());
        // The reader is attached in spite of the damaged value: the XML itself is well-formed, and
        // payloads are checked when a path is parsed.
        ASSERT_EQ(map->stateDeSerializer(), reader.get());

        LogCapture log;
        EXPECT_FALSE(reader->parseState(QStringLiteral("/E/X")));
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.log))) << log.messages().join(QLatin1Char('\n')).toStdString();
        // A refused value leaves the property unset, so a registration could still give it its
        // initial value.
        EXPECT_EQ(map->getProperty("/E/X")->state().type(), State::Unset);

        EXPECT_TRUE(reader->parseState(QStringLiteral("/E/Good")));
        EXPECT_EQ(bytesOf(map->getProperty("/E/Good")->state()),
                  bytesOf(IntegerTranslator::createInitialState(5, 0, 10)));
        map->setStateDeSerializer(nullptr);
    }
}

TEST_F(StateXmlTest, EveryValueTypeChecksItsLayout)
{
    // Per type: a sound value is applied, a cut one and one whose count,
    // length or text runs past its payload are refused before any translator
    // can read them.
    const auto cut = [](const State& state, int bytes) { return State(state.type(), bytes, state.data()); };
    // The clone is needed because copies of a state share their bytes: writing into a plain copy
    // would damage the good value of the same row as well.
    const auto patched = [](const State& state, int offset, const QByteArray& bytes) {
        State copy = state.clone();
        std::memcpy(copy.writableData() + offset, bytes.constData(), size_t(bytes.size()));
        return copy;
    };
    // Gives the bytes of the number as they lie in memory, the same form in which the payloads
    // hold their integers.
    const auto int32 = [](std::int32_t value) { return QByteArray(reinterpret_cast<const char*>(&value), 4); };
    const char noText[] = "no text";
    struct Case
    {
        const char* name;
        State good;
        State cutShort;
        State oversized; // unset: the type has no field that could run past its end
        const char* oversizedLog;
    };
    const State normalized = NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, 0, 1, 0.01f, "%.2f", 0);
    const State twoState = TwoStateTranslator::createInitialState(true, true, "OFF", "ON");
    const State hold = ActionHoldTranslator::createInitialState(false, false, "Off", "On");
    const State trigger = ActionTriggerTranslator::createInitialState(false, false, "Off", "On");
    const State list = StringListTranslator::createInitialState(1, 0, std::string("A,B,C"));
    const State children = ChildListTranslator::createInitialState(QStringList {QStringLiteral("Deck1")});
    const State bilinear = BiLinearTranslator::createInitialState(0.5f, 0.5f, -1, 0, 1, 0.01f, "%.2f");
    const State param = WzParamTranslator::createInitialState(0.5f, 0.5f, noText, 0);
    const char payload[] = "abcd";
    // The cut sizes lie one byte below what a type needs, for example 75 for the normalized float
    // and 143 for the two-state and action types. The patches fill a whole text field with "x" so
    // that no terminating zero remains. In the three 144-byte layouts they cover bytes 15 to 46,
    // 47 to 78 and 79 to 143, so the three label fields are each tested once.
    const std::vector<Case> cases = {
        {"normalized float", normalized, cut(normalized, 75), patched(normalized, 44, QByteArray(32, 'x')),
         "format text without its NUL"},
        {"two-state", twoState, cut(twoState, 143), patched(twoState, 15, QByteArray(32, 'x')),
         "label text without its NUL"},
        {"hold action", hold, cut(hold, 143), patched(hold, 47, QByteArray(32, 'x')), "label text without its NUL"},
        {"trigger action", trigger, cut(trigger, 143), patched(trigger, 79, QByteArray(65, 'x')),
         "label text without its NUL"},
        {"string list", list, cut(list, 20), patched(list, 12, int32(1000)), "entry count beyond the payload"},
        {"string list offset", list, cut(list, 28), patched(list, 32, int32(4000)), "entry offset beyond the payload"},
        {"child list", children, cut(children, children.size() - 1), patched(children, 4, int32(1000)),
         "damaged child list"},
        {"delta action", DeltaActionTranslator::createInitialState(),
         cut(DeltaActionTranslator::createInitialState(), 15), State(), nullptr},
        {"text", StringTranslator::createInitialState("Zorvane", false), State(7, 0), State(), nullptr},
        {"ping", PingTranslator::createInitialState(), cut(PingTranslator::createInitialState(), 7), State(), nullptr},
        {"integer", IntegerTranslator::createInitialState(1, 0, 9),
         cut(IntegerTranslator::createInitialState(1, 0, 9), 11), State(), nullptr},
        {"bilinear", bilinear, cut(bilinear, 79), patched(bilinear, 44, QByteArray(32, 'x')),
         "format text without its NUL"},
        {"time", TimeTranslator::createInitialState(true), cut(TimeTranslator::createInitialState(true), 5), State(),
         nullptr},
        {"meter", MeterTranslator::createInitialState(), cut(MeterTranslator::createInitialState(), 15), State(),
         nullptr},
        {"double", DoubleTranslator::createInitialState(0.25), cut(DoubleTranslator::createInitialState(0.25), 7),
         State(), nullptr},
        {"time code", TimeCodeTranslator::createInitialState(1, 2, 3),
         cut(TimeCodeTranslator::createInitialState(1, 2, 3), 11), State(), nullptr},
        {"time code length", TimeCodeLengthTranslator::createInitialState(1, 2, 3),
         cut(TimeCodeLengthTranslator::createInitialState(1, 2, 3), 11), State(), nullptr},
        {"buffer", BufferTranslator::createInitialState(3, payload, 4),
         cut(BufferTranslator::createInitialState(3, payload, 4), 3), State(), nullptr},
        {"parameter", param, cut(param, 19), patched(param, 12, int32(1000)), "text length beyond the payload"},
    };
    zem::refptr<StateMap> map = makeMap();
    // Sends a state through the same base64 form a file would hold, but without writing a file,
    // and reports whether it was applied.
    const auto read = [&map](const State& state) {
        const QString text = QString::fromLatin1(bytesOf(state).toBase64());
        return StateDeSerializer::deserializeState(map.get(), QStringLiteral("/E/X"), state.type(), state.size(), text,
                                                   QString(), QString());
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            LogCapture log;
            EXPECT_TRUE(read(c.good));
            EXPECT_TRUE(log.messages().isEmpty()) << log.messages().join(QLatin1Char('\n')).toStdString();
            EXPECT_EQ(map->getProperty("/E/X")->state().type(), c.good.type());
        }
        // Clears the accepted value again. Without this the final check could not tell a refused
        // value from the good one left behind.
        map->getProperty("/E/X")->replace(State(), false);
        {
            LogCapture log;
            EXPECT_FALSE(read(c.cutShort)) << c.cutShort.size() << " bytes";
            EXPECT_TRUE(log.contains(QStringLiteral("refused for")))
                << log.messages().join(QLatin1Char('\n')).toStdString();
        }
        // Types without a count, length or text field have no third case; their rows carry an
        // unset state here and a null log text.
        if (!c.oversized.isUnset()) {
            LogCapture log;
            EXPECT_FALSE(read(c.oversized));
            EXPECT_TRUE(log.contains(QString::fromLatin1(c.oversizedLog)))
                << log.messages().join(QLatin1Char('\n')).toStdString();
        }
        EXPECT_EQ(map->getProperty("/E/X")->state().type(), State::Unset);
    }

    // Any number of bytes is a byte array.
    for (int size : {0, 1, 1000}) {
        // The sized constructor fills the bytes with zeros. Sizes 0, 1 and 1000 all pass because
        // this type has no layout to check.
        const State bytes(14, size);
        EXPECT_TRUE(read(bytes)) << size;
    }
}

TEST_F(StateXmlTest, StateWithoutTypeIsSkippedBeforeTheMapIsTouched)
{
    const QString file = path("s.xml");
    ASSERT_TRUE(writeFile(
        file,
        documentWith(
            QStringLiteral("<state name=\"X\" size=\"12\"><![CDATA[%1]]></state>").arg(integerText(5, 0, 10)))));
    zem::refptr<StateMap> map = makeMap();
    zem::refptr<StateDeSerializer> reader = attach(file, map.get());
    LogCapture log;
    EXPECT_FALSE(reader->parseState(QStringLiteral("/E/X")));
    // Checked with propertyExists, since getProperty would create the property and hide the
    // difference. The state is passed over without a log message, unlike the damaged ones.
    EXPECT_FALSE(map->propertyExists("/E/X"));
    EXPECT_TRUE(log.messages().isEmpty());
    map->setStateDeSerializer(nullptr);
}

TEST_F(StateXmlTest, RefusingFilterStillCountsAsRestored)
{
    const QString file = path("s.xml");
    ASSERT_TRUE(writeFile(file, documentWith(integerElement(QStringLiteral("X"), 5))));
    zem::refptr<StateMap> map = makeMap();

    class Veto : public Property::Filter
    {
    public:
        // Refuses any change, whatever the message type or the value.
        bool checkStateOperation(StateChannel::MessageType, const State&) override { return false; }
    };
    zem::refptr<Property> x = map->getProperty("/E/X");
    // The starting value 1 is set before the filter is added, because the filter would refuse it
    // as well.
    x->replace(IntegerTranslator::createInitialState(1, 0, 10), true);
    zem::refptr<Veto> veto = new Veto;
    x->addFilter(veto.get());

    zem::refptr<StateDeSerializer> reader = attach(file, map.get());
    StateNode node(nullptr, "E", map.get(), false);
    // The reader finds the saved 5 and the filter refuses it. This still counts as restored, so
    // registration does not go on to a second attempt with the initial 9.
    node.registerProperty("X", IntegerTranslator::createInitialState(9, 0, 10), false, false, true);
    EXPECT_EQ(bytesOf(x->state()), bytesOf(IntegerTranslator::createInitialState(1, 0, 10)))
        << "neither the saved nor the initial value passes";
    map->setStateDeSerializer(nullptr);
    x->removeFilter(veto.get());
}

// ---------------------------------------------------------------------------
// Node restore

TEST_F(StateXmlTest, RestoreNodeAddsFoundChildrenAndRemovesMissingOnes)
{
    // The file differs from the tree on purpose: Extra is new, while Name, Blob and Deck2 are
    // missing. Deck1 and Volume exist on both sides with different values, and "other" is neither
    // a node nor a state.
    const QString file = path("n.xml");
    const QString xml = QStringLiteral("<StateXML rev=\"1.0.0\"><subset name=\"Engine\" type=\"\">"
                                       "<node name=\"Deck1\" type=\"Node\"><state name=\"Pitch\" type=\"9\" "
                                       "size=\"12\"><![CDATA[%1]]></state></node>"
                                       "<state name=\"Volume\" type=\"9\" size=\"12\"><![CDATA[%2]]></state>"
                                       "<state name=\"Extra\" type=\"9\" size=\"12\"><![CDATA[%2]]></state>"
                                       "<other name=\"Ignored\"/>"
                                       "</subset></StateXML>")
                            .arg(integerText(2, -8, 8), integerText(33, 0, 100));
    ASSERT_TRUE(writeFile(file, xml.toUtf8()));

    zem::refptr<StateMap> map = makeMap();
    EngineTree tree(map.get(), 7, "Zorvane", -3);
    // Appends Deck2 to Engine's child list. Being declared after tree, it is also destroyed before
    // its parent.
    StateNode deck2(&tree.engine, "Deck2", map.get(), true);
    auto* engineList = dynamic_cast<ChildListTranslator*>(map->getProperty("/Engine/children")->translator());
    ASSERT_NE(engineList, nullptr);

    zem::refptr<StateDeSerializer> reader = attach(file, map.get());
    StepRecorder steps;
    EXPECT_TRUE(tree.engine.restoreFromState(true, &steps));
    map->setStateDeSerializer(nullptr);

    // The list now has exactly the nodes and states of the file. Name, Blob and Deck2 are gone,
    // Extra was added, and the "other" element got no entry.
    EXPECT_EQ(engineList->children(),
              QStringList({QStringLiteral("Deck1"), QStringLiteral("Volume"), QStringLiteral("Extra")}));
    EXPECT_EQ(bytesOf(tree.volumeProperty->state()), bytesOf(IntegerTranslator::createInitialState(33, 0, 100)));
    EXPECT_EQ(bytesOf(tree.pitchProperty->state()), bytesOf(IntegerTranslator::createInitialState(2, -8, 8)))
        << "the child node is restored recursively";
    EXPECT_EQ(tree.engine.firstChildNode("Deck2"), nullptr) << "a node missing from the file is removed";
    EXPECT_TRUE(map->propertyExists("/Engine/Name")) << "a removed property stays in the map";
    // Steps are counted per child node, not per property. Deck1 is the one "node" element, so the
    // total is 1 and a single text is sent.
    EXPECT_EQ(steps.total, 1.0f);
    EXPECT_EQ(steps.texts, QStringList({QStringLiteral("Reading Deck1...")}));
}

TEST_F(StateXmlTest, RestoreFromAnEmptyElementRemovesAllChildren)
{
    const QString file = path("n.xml");
    ASSERT_TRUE(
        writeFile(file, "<StateXML><subset name=\"Engine\"><node name=\"Deck1\" type=\"Node\"/></subset></StateXML>"));
    zem::refptr<StateMap> map = makeMap();
    EngineTree tree(map.get(), 7, "Zorvane", -3);
    zem::refptr<StateDeSerializer> reader = attach(file, map.get());
    // The restore starts at Deck1, not at Engine. Its element exists but is empty, which counts as
    // success and empties the list; an element that is not found would be a different case.
    EXPECT_TRUE(tree.deck.restoreFromState(false, nullptr));
    map->setStateDeSerializer(nullptr);
    // Pitch is dropped from the child list, but its property stays in the map, where others may
    // still hold it.
    auto* deckList = dynamic_cast<ChildListTranslator*>(map->getProperty("/Engine/Deck1/children")->translator());
    EXPECT_EQ(deckList->numChildren(), 0);
    EXPECT_TRUE(map->propertyExists("/Engine/Deck1/Pitch"));
}

TEST_F(StateXmlTest, NonAsciiChildrenAreRestoredAndKept)
{
    const QString file = path("n.xml");
    zem::refptr<StateMap> map = makeMap();
    EngineTree tree(map.get(), 7, "Zorvane", -3);
    // Node and property names are UTF-8 here, while the reader works with QString. If the two were
    // converted differently, "Ström" would not be found in the file and the restore would remove
    // the node.
    StateNode stream(&tree.engine, "Ström", map.get(), true);
    zem::refptr<Property> level =
        stream.registerProperty("Maß", IntegerTranslator::createInitialState(3, 0, 9), false, false, true);
    ASSERT_TRUE(StateSerializer(map.get()).saveToFile(file, {QStringLiteral("/Engine/")}, QStringLiteral("1.0.0")));
    EXPECT_TRUE(readFile(file).contains(QStringLiteral("<node name=\"Ström\" type=\"Node\">").toUtf8()));

    // Moves the value away from the saved 3, so that finding 3 again proves the restore.
    level->replace(IntegerTranslator::createInitialState(8, 0, 9), true);
    zem::refptr<StateDeSerializer> reader = attach(file, map.get());
    EXPECT_TRUE(tree.engine.restoreFromState(true, nullptr));
    map->setStateDeSerializer(nullptr);

    // The pointer must be the original object. A node that was removed and created anew would have
    // the same name but another address.
    EXPECT_EQ(tree.engine.firstChildNode("Ström"), &stream) << "the node is found in the file and kept";
    auto* streamList = dynamic_cast<ChildListTranslator*>(map->getProperty("/Engine/Ström/children")->translator());
    ASSERT_NE(streamList, nullptr);
    EXPECT_EQ(streamList->children(), QStringList({QStringLiteral("Maß")}));
    EXPECT_EQ(bytesOf(level->state()), bytesOf(IntegerTranslator::createInitialState(3, 0, 9)));
}

// ---------------------------------------------------------------------------
// Loading into a prefix

TEST_F(StateXmlTest, LoadIntoPrefixBuildsChildListsAndValues)
{
    const QString xml =
        QStringLiteral(
            "<StateXML><subset name=\"Rack\" type=\"\">"
            "<state name=\"Gain\" type=\"9\" size=\"12\"><![CDATA[%1]]></state>"
            "<node name=\"Slot1\" type=\"Node\"><state name=\"On\" type=\"9\" size=\"12\"><![CDATA[%1]]></state></node>"
            "<junk name=\"J\"/>"
            "</subset></StateXML>")
            .arg(integerText(4, 0, 10));
    zem::refptr<StateMap> map = makeMap();
    zem::refptr<StateDeSerializer> reader = new StateDeSerializer(QDomDocument(), map.get(), QStringLiteral("/"));
    // Takes the reader off the map, so that the loads below work through explicit calls alone and
    // property lookups do not consult it. The local pointer keeps the reader alive.
    map->setStateDeSerializer(nullptr);

    // "Rack" selects the element to load, and its name does not become part of the target paths:
    // Gain goes to "/Fx/Gain", not to "/Fx/Rack/Gain".
    EXPECT_TRUE(reader->loadFromString(xml, QStringLiteral("Rack"), QStringLiteral("/Fx/")));
    auto* list = dynamic_cast<ChildListTranslator*>(map->getProperty("/Fx/children")->translator());
    ASSERT_NE(list, nullptr);
    // The list takes the names of all child elements, including "J" from an unknown tag. Here
    // loading differs from restoreFromState, which skips such elements.
    EXPECT_EQ(list->children(), QStringList({QStringLiteral("Gain"), QStringLiteral("Slot1"), QStringLiteral("J")}));
    auto* slotList = dynamic_cast<ChildListTranslator*>(map->getProperty("/Fx/Slot1/children")->translator());
    ASSERT_NE(slotList, nullptr);
    EXPECT_EQ(slotList->children(), QStringList({QStringLiteral("On")}));
    EXPECT_EQ(bytesOf(map->getProperty("/Fx/Slot1/On")->state()),
              bytesOf(IntegerTranslator::createInitialState(4, 0, 10)));
    EXPECT_EQ(bytesOf(map->getProperty("/Fx/Gain")->state()), bytesOf(IntegerTranslator::createInitialState(4, 0, 10)));

    // A "children" property of another kind is left alone.
    map->getProperty("/Other/children")->replace(StringTranslator::createInitialState("keep", false), true);
    LogCapture log;
    // The load stops at the text standing in place of the child list and reports failure; the text
    // must not be replaced by a list.
    EXPECT_FALSE(reader->loadFromString(xml, QStringLiteral("Rack"), QStringLiteral("/Other/")));
    EXPECT_EQ(StringTranslator::stringFromState(map->getProperty("/Other/children")->state()), QStringLiteral("keep"));
    // The remaining calls fail for other reasons: broken XML, a file that does not exist, a node
    // name not found in the document, and a null map.
    EXPECT_FALSE(
        reader->loadFromString(QStringLiteral("<StateXML><subset"), QStringLiteral("Rack"), QStringLiteral("/Fx/")));
    EXPECT_FALSE(reader->loadFromFile(path("absent.xml"), QStringLiteral("Rack"), QStringLiteral("/Fx/")));
    EXPECT_FALSE(reader->loadFromString(xml, QStringLiteral("NoSuchNode"), QStringLiteral("/Fx/")));
    QDomDocument document;
    ASSERT_TRUE(document.setContent(xml));
    EXPECT_FALSE(StateDeSerializer::parseNode(nullptr, document.documentElement(), QStringLiteral("/Fx/"), QString(),
                                              QString()));
}

TEST_F(StateXmlTest, LoadFromFileCopiesASavedSubtreeBelowAnotherPrefix)
{
    // As an effect preset is taken over by another rack.
    const QString file = path("preset.efx");
    zem::refptr<StateMap> map = makeMap();
    EngineTree tree(map.get(), 7, "Zorvane", -3);
    ASSERT_TRUE(StateSerializer(map.get()).saveToFile(file, {QStringLiteral("/Engine/")}, QStringLiteral("1.0.0")));

    // A second, empty map is the target, so whatever is found below "/Copy/" can have come only
    // from the file.
    zem::refptr<StateMap> other = makeMap();
    zem::refptr<StateDeSerializer> reader = new StateDeSerializer(QDomDocument(), other.get(), QStringLiteral("/"));
    other->setStateDeSerializer(nullptr);
    ASSERT_TRUE(reader->loadFromFile(file, QStringLiteral("Engine"), QStringLiteral("/Copy/")));

    auto* list = dynamic_cast<ChildListTranslator*>(other->getProperty("/Copy/children")->translator());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->children(),
              QStringList(
                  {QStringLiteral("Deck1"), QStringLiteral("Volume"), QStringLiteral("Name"), QStringLiteral("Blob")}));
    EXPECT_EQ(bytesOf(other->getProperty("/Copy/Deck1/Pitch")->state()), bytesOf(tree.pitchProperty->state()));
    EXPECT_EQ(bytesOf(other->getProperty("/Copy/Volume")->state()), bytesOf(tree.volumeProperty->state()));
    EXPECT_EQ(bytesOf(other->getProperty("/Copy/Name")->state()), bytesOf(tree.nameProperty->state()));
    EXPECT_EQ(other->getProperty("/Copy/Blob")->state().type(), 14);
    // Hidden is not listed in Engine's children. It was therefore not written to the file and
    // cannot appear in the copy.
    EXPECT_FALSE(other->propertyExists("/Copy/Hidden"));
}

TEST_F(StateXmlTest, ParseStateFromStreamReader)
{
    const QString xml = QStringLiteral("<list><state name=\"X\" type=\"9\" size=\"12\"><![CDATA[%1]]></state>"
                                       "<state name=\"NoSize\" type=\"9\"><![CDATA[%1]]></state>"
                                       "<value name=\"V\" type=\"9\" size=\"12\"><![CDATA[%1]]></value></list>")
                            .arg(integerText(6, 0, 10));
    zem::refptr<StateMap> map = makeMap();
    QXmlStreamReader reader(xml);
    std::vector<bool> results;
    LogCapture log;
    // parseStateFromReader expects the reader to stand on a start element, so the loop calls it
    // right after readNext() has reported one. The enclosing "list" element is skipped, since it
    // is not a value itself.
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() != QLatin1String("list"))
            results.push_back(StateDeSerializer::parseStateFromReader(map.get(), &reader, QStringLiteral("/P/")));
    }
    // The results follow the order of the elements: X is applied, NoSize fails for lack of its
    // size, and V fails because its tag is not "state" although its attributes are complete.
    EXPECT_EQ(results, (std::vector<bool> {true, false, false}));
    EXPECT_EQ(bytesOf(map->getProperty("/P/X")->state()), bytesOf(IntegerTranslator::createInitialState(6, 0, 10)));
    EXPECT_FALSE(map->propertyExists("/P/V"));
    EXPECT_TRUE(log.contains(QStringLiteral("not a state element")));
}

TEST(StateXmlNames, NodeLikeTags)
{
    EXPECT_TRUE(isNode(QStringLiteral("StateXML")));
    EXPECT_TRUE(isNode(QStringLiteral("node")));
    EXPECT_TRUE(isNode(QStringLiteral("subset")));
    EXPECT_FALSE(isNode(QStringLiteral("state")));
    // The comparison is case-sensitive. "Node" with a capital letter is the value of the type
    // attribute in saved files, not a tag.
    EXPECT_FALSE(isNode(QStringLiteral("Node")));
    // Length 8 includes the zero byte behind the seven letters, which gives the same text as the
    // Name payload in the saved document. A null pointer with length 0 is allowed and gives an
    // empty text.
    EXPECT_EQ(arrayToString("Zorvane", 8), QStringLiteral("Wm9ydmFuZQA="));
    EXPECT_TRUE(arrayToString(nullptr, 0).isEmpty());
}

} // namespace StateXmlTest_cpp
