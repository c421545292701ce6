// Snapshot files: the exact text the writer puts out, a round trip, whole-file saves,
// validation, damaged files refused whole with one line, the reading rules, the switches a
// file may turn on, the 24 built-in snapshots the program carries, and the inputs the
// fuzz harness keeps.
#include "controls/snapshots/Snapshot.h"
#include "controls/snapshots/SnapshotConstants.h"
#include "controls/snapshots/SnapshotModule.h"
#include "tests/common/FileSizeLimit.h"
#include "tests/common/LogCapture.h"
#include "tests/controls/support/SnapshotHarness.h"
#include "tests/fuzz/targets/SavedInputs.h"
#include "tests/fuzz/targets/SnapshotFileTarget.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <sys/stat.h>
#include <string>
#include <vector>

namespace SnapshotFileTest_cpp {

using namespace controlstest;

const char* const kVersion = "1.0.0";

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

/** A snapshot file around body, the root's children. */
QByteArray snapshotText(const std::string& body, const char* rev = kVersion)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Snapshot rev=\"") + rev + "\">\n"
        + QByteArray::fromStdString(body) + "</Snapshot>\n";
}

std::string snapElement(const std::string& path, const char* value)
{
    return "    <snap name=\"" + path + "\" value=\"" + value + "\"/>\n";
}

std::string enableElement(const char* name)
{
    return std::string("    <enable name=\"") + name + "\"/>\n";
}

/** Every switch of a snapshot node. */
std::vector<std::string> snapshotSwitches()
{
    std::vector<std::string> names;
    for (const controls::SnapshotGroupNames& group : controls::kSnapshotGroups)
        names.push_back(group.enable);
    for (const char* deck : controls::kSnapshotDeckButtons)
        names.push_back(deck);
    for (const char* name : {controls::kSnapshotActiveState, controls::kSnapshotActive, controls::kSnapshotLearn,
                             controls::kSnapshotLatch, controls::kSnapshotSwap, controls::kSnapshotFileMissing})
        names.push_back(name);
    return names;
}

/** The switches of snapshot that are on. */
std::vector<std::string> switchesOn(Snapshot* snapshot)
{
    std::vector<std::string> on;
    for (const std::string& name : snapshotSwitches())
        if (SnapshotRig::isOn(snapshot, name))
            on.push_back(name);
    return on;
}

class SnapshotFileTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }

    Snapshot* add(const std::string& name) { return m.rig->addSnapshot(name); }
    QString file(const char* name) const { return m_folder.filePath(QLatin1String(name)); }
    StateMap* map() { return m.map.get(); }

    /** A snapshot that stores a different value for every unit, written to file(name). */
    QByteArray writeDistinctValues(const char* name)
    {
        Snapshot* source = add(std::string("source-") + name);
        const std::vector<std::string> paths = snapshotUnitPaths(5);
        for (size_t i = 0; i < paths.size(); ++i)
            SnapshotRig::setStored(source, paths[i], float(i + 1) / 167.0f);
        EXPECT_TRUE(source->saveToFile(file(name), kVersion));
        return readBytes(file(name));
    }

    QTemporaryDir m_folder;
    SnapshotMapRig m;
};

// ---------------------------------------------------------------------------------------
// Writing

TEST_F(SnapshotFileTest, WritesEveryUnitInModuleOrderWithItsValueText)
{
    // Values of every form the text takes: whole numbers without a point, six significant
    // digits, the exponent only below 0.0001 and from a million up.
    struct ValueText
    {
        float value;
        const char* text;
    };
    const ValueText values[] = {
        {0.0f, "0"},
        {1.0f, "1"},
        {0.5f, "0.5"},
        {1.0f / 3.0f, "0.333333"},
        {1e-5f, "1e-05"},
        {0.000123f, "0.000123"},
        {3.0f / 13.0f, "0.230769"},
        {0.75f, "0.75"},
        {1234567.0f, "1.23457e+06"},
        {-0.25f, "-0.25"},
    };
    Snapshot* snapshot = add("snap1");
    // Switches persist with the engine state, never in the file.
    SnapshotRig::enable(snapshot, {"FX", "Key", "DeckB", "DeckD"});
    const std::vector<std::string> paths = snapshotUnitPaths(5);
    ASSERT_EQ(paths.size(), 163u);
    std::string body;
    for (size_t i = 0; i < paths.size(); ++i) {
        const ValueText& v = values[i % (sizeof values / sizeof values[0])];
        SnapshotRig::setStored(snapshot, paths[i], v.value);
        body += snapElement(paths[i], v.text);
    }

    ASSERT_TRUE(snapshot->saveToFile(file("snap1"), kVersion));

    EXPECT_EQ(readBytes(file("snap1")).toStdString(), snapshotText(body).toStdString());
}

TEST_F(SnapshotFileTest, ARoundTripKeepsSixSignificantDigitsAndAppliesNothing)
{
    const QByteArray written = writeDistinctValues("snap1");
    const std::string third = controls::mixerPropertyPath(1, "EqMid");
    const std::string eqHigh = controls::mixerPropertyPath(0, "EqHigh");
    Snapshot* source = add("third");
    SnapshotRig::setStored(source, third, 1.0f / 3.0f);
    ASSERT_TRUE(source->saveToFile(file("third"), kVersion));

    Snapshot* copy = add("copy");
    SnapshotRig::enable(copy, {"EqKnobs", "DeckA"});
    ASSERT_TRUE(copy->readFromFile(file("snap1"), kVersion));
    const std::vector<std::string> paths = snapshotUnitPaths(5);
    // Six significant digits: within half a unit of the sixth, and the float's own step.
    for (size_t i = 0; i < paths.size(); ++i)
        EXPECT_NEAR(SnapshotRig::stored(copy, paths[i]), float(i + 1) / 167.0f, 1e-6) << paths[i];
    // Reading stores; it applies nothing.
    EXPECT_FALSE(copy->isApplied());
    EXPECT_FLOAT_EQ(valueAt(map(), eqHigh), 0.5f);

    // What was read is written again to the byte.
    ASSERT_TRUE(copy->saveToFile(file("again"), kVersion));
    EXPECT_EQ(readBytes(file("again")), written);

    // One third went out as 0.333333 and comes back as that, not as one third.
    ASSERT_TRUE(copy->readFromFile(file("third"), kVersion));
    EXPECT_EQ(SnapshotRig::stored(copy, third), 0.333333f);
    EXPECT_NE(SnapshotRig::stored(copy, third), 1.0f / 3.0f);
}

TEST_F(SnapshotFileTest, SavingReplacesTheWholeFile)
{
    const QByteArray fresh = writeDistinctValues("fresh");
    writeBytes(file("snap1"), QByteArray(3 * fresh.size(), 'x'));
    Snapshot* source = m.rig->snapshots.back().get();

    ASSERT_TRUE(source->saveToFile(file("snap1"), kVersion));

    EXPECT_EQ(readBytes(file("snap1")), fresh);
}

TEST_F(SnapshotFileTest, AFailedSaveLeavesTheOldFileAndSaysSoOnce)
{
    const QByteArray old = writeDistinctValues("snap1");
    Snapshot* source = m.rig->snapshots.back().get();
    SnapshotRig::setStored(source, controls::mixerPropertyPath(0, "EqLow"), 0.0f);
    {
        LogCapture log;
        bool saved = true;
        {
            // The new text breaks off a third of the way into the temporary file.
            testsupport::FileSizeLimit limit(quint64(old.size() / 3));
            ASSERT_TRUE(limit.active());
            saved = source->saveToFile(file("snap1"), kVersion);
        }
        EXPECT_FALSE(saved);
        EXPECT_EQ(log.messages().size(), 1) << qPrintable(log.messages().join('\n'));
    }
    EXPECT_EQ(readBytes(file("snap1")), old);
    EXPECT_EQ(QDir(m_folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList {QStringLiteral("snap1")});

    // A folder that is not there: nothing is written, one line says so.
    LogCapture log;
    EXPECT_FALSE(source->saveToFile(m_folder.filePath(QStringLiteral("gone/snap2")), kVersion));
    EXPECT_EQ(log.messages().size(), 1) << qPrintable(log.messages().join('\n'));
    EXPECT_FALSE(QDir(m_folder.filePath(QStringLiteral("gone"))).exists());
}

// ---------------------------------------------------------------------------------------
// Validating and refusing

/** A file of the table: its bytes, or no file, a folder or a pipe in its place. */
struct FileCase
{
    enum Kind
    {
        Bytes,
        Missing,
        Folder,
        Pipe
    };
    const char* what;
    QByteArray bytes;
    Kind kind = Bytes;
};

/** Makes c at folder/name and returns its path. */
QString place(const QTemporaryDir& folder, const FileCase& c, const std::string& name)
{
    const QString path = folder.filePath(QString::fromStdString(name));
    if (c.kind == FileCase::Bytes) {
        writeBytes(path, c.bytes);
    } else if (c.kind == FileCase::Folder) {
        EXPECT_TRUE(QDir().mkpath(path));
    } else if (c.kind == FileCase::Pipe) {
        EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    }
    return path;
}

/** Elements nested levels deep, the root counted, around one "enable" element. */
QByteArray nested(int levels)
{
    return "<Snapshot rev=\"1.0.0\">" + QByteArray("<a>").repeated(levels - 2) + "<enable name=\"FX\"/>"
        + QByteArray("</a>").repeated(levels - 2) + "</Snapshot>\n";
}

/** Files no snapshot may be read from, made from a written file of distinct values. */
std::vector<FileCase> damagedFiles(const QByteArray& written)
{
    QByteArray oversized = written;
    oversized.insert(oversized.indexOf("</Snapshot>"), "<!--" + QByteArray(1024 * 1024, 'x') + "-->\n");
    // Entities that would expand ten to the ninth times.
    QByteArray entities = "<?xml version=\"1.0\"?>\n<!DOCTYPE Snapshot [\n<!ENTITY e0 \"lol\">\n";
    for (int i = 1; i < 10; ++i)
        entities += "<!ENTITY e" + QByteArray::number(i) + " \"" + ("&e" + QByteArray::number(i - 1) + ";").repeated(10)
            + "\">\n";
    entities += "]>\n<Snapshot rev=\"1.0.0\"><snap name=\"&e9;\" value=\"1\"/></Snapshot>\n";
    return {
        {"empty", QByteArray()},
        {"only the declaration", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"},
        {"cut off after 60 % of its elements", written.left(written.size() * 6 / 10)},
        {"not XML", QByteArray("\x00\x01\xff\xfe<Snap", 9) + QByteArray(300, '\xc3')},
        {"an element left open", snapshotText(snapElement("/Engine/Deck1/Mixer/EqHigh", "0.25")).replace("/>", ">")},
        {"over a mebibyte", oversized},
        {"nested 65 levels deep", nested(65)},
        {"nested 100000 levels deep", nested(100000)},
        {"a document type with entities", entities},
        {"not there", QByteArray(), FileCase::Missing},
        {"a folder", QByteArray(), FileCase::Folder},
        {"a pipe", QByteArray(), FileCase::Pipe},
    };
}

TEST_F(SnapshotFileTest, ValidatesOnlyASnapshotOfExactlyTheVersion)
{
    const QByteArray written = writeDistinctValues("written");
    std::vector<std::pair<FileCase, bool>> cases = {
        {{"as written", written}, true},
        {{"no values", snapshotText("")}, true},
        {{"nested 64 levels deep", nested(64)}, true},
        {{"another version", snapshotText("", "2.0.0")}, false},
        {{"the version and a blank", snapshotText("", "1.0.0 ")}, false},
        {{"a shorter version", snapshotText("", "1.0")}, false},
        {{"no version", "<?xml version=\"1.0\"?>\n<Snapshot>\n</Snapshot>\n"}, false},
        {{"another root", "<?xml version=\"1.0\"?>\n<StateXML rev=\"1.0.0\">\n</StateXML>\n"}, false},
        {{"the root in lower case", "<?xml version=\"1.0\"?>\n<snapshot rev=\"1.0.0\">\n</snapshot>\n"}, false},
    };
    for (const FileCase& damaged : damagedFiles(written))
        cases.push_back({damaged, false});

    LogCapture log;
    for (size_t i = 0; i < cases.size(); ++i) {
        const QString path = place(m_folder, cases[i].first, "case" + std::to_string(i));
        EXPECT_EQ(Snapshot::validateFile(path, kVersion), cases[i].second) << cases[i].first.what;
    }
    // A check, not a refusal: the list control skips what fails without a word.
    EXPECT_TRUE(log.messages().isEmpty()) << qPrintable(log.messages().join('\n'));
}

TEST_F(SnapshotFileTest, RefusesADamagedFileWholeWithOneLine)
{
    const QByteArray written = writeDistinctValues("written");
    std::vector<FileCase> cases = damagedFiles(written);
    // Well-formed but another root: refused, and the snapshot's file counts as missing.
    cases.push_back({"another root",
                     "<?xml version=\"1.0\"?>\n<StateXML rev=\"0.9\">\n"
                         + QByteArray::fromStdString(snapElement(controls::mixerPropertyPath(0, "EqHigh"), "0.25")
                                                     + enableElement("FX"))
                         + "</StateXML>\n"});
    const size_t anotherRoot = cases.size() - 1;

    for (size_t i = 0; i < cases.size(); ++i) {
        const FileCase& c = cases[i];
        SCOPED_TRACE(c.what);
        const QString path = place(m_folder, c, "case" + std::to_string(i));
        Snapshot* snapshot = add("case" + std::to_string(i));
        const std::vector<float> stored = fuzztargets::snapshotFileStoredValues(*snapshot);

        LogCapture log;
        EXPECT_FALSE(snapshot->readFromFile(path, kVersion));

        EXPECT_EQ(log.messages().size(), 1) << qPrintable(log.messages().join('\n'));
        EXPECT_EQ(fuzztargets::snapshotFileStoredValues(*snapshot), stored);
        if (i == anotherRoot) {
            EXPECT_EQ(switchesOn(snapshot), std::vector<std::string> {controls::kSnapshotFileMissing});
            EXPECT_TRUE(log.contains(QStringLiteral("Snapshot denied the File due to version mismatch. FileName: ")));
            EXPECT_TRUE(log.contains(QStringLiteral("\"0.9\" Application Version:  \"1.0.0\"")));
        } else {
            EXPECT_TRUE(switchesOn(snapshot).empty());
            EXPECT_TRUE(log.contains(path));
        }
    }
}

// ---------------------------------------------------------------------------------------
// Reading

TEST_F(SnapshotFileTest, ReadsTheFirstDirectChildThatNamesAUnit)
{
    const std::string p = controls::mixerPropertyPath(0, "EqHigh");
    const float kept = 0.875f;
    struct ReadCase
    {
        const char* what;
        std::string body;
        float expected;
        const char* rev;
    };
    const std::vector<ReadCase> cases = {
        {"a value", snapElement(p, "0.25"), 0.25f, kVersion},
        {"exponent form", snapElement(p, "1e-05"), 1e-5f, kVersion},
        {"above the range: kept for the apply to clamp", snapElement(p, "1.3"), 1.3f, kVersion},
        {"not a number", snapElement(p, "abc"), 0.0f, kVersion},
        {"empty", snapElement(p, ""), 0.0f, kVersion},
        {"no value", "    <snap name=\"" + p + "\"/>\n", 0.0f, kVersion},
        {"infinite", snapElement(p, "inf"), 0.0f, kVersion},
        {"minus infinite", snapElement(p, "-inf"), 0.0f, kVersion},
        {"not a number (nan)", snapElement(p, "nan"), 0.0f, kVersion},
        {"beyond a float", snapElement(p, "1e39"), 0.0f, kVersion},
        {"beyond a float, negative", snapElement(p, "-1e39"), 0.0f, kVersion},
        {"the first of two", snapElement(p, "0.25") + snapElement(p, "0.75"), 0.25f, kVersion},
        {"any tag", "    <knob name=\"" + p + "\" value=\"0.25\"/>\n", 0.25f, kVersion},
        {"one level deeper: not read", "    <group>\n    " + snapElement(p, "0.25") + "    </group>\n", kept, kVersion},
        {"another case: not read", snapElement("/engine/deck1/mixer/eqhigh", "0.25"), kept, kVersion},
        {"none", snapElement(controls::mixerPropertyPath(0, "EqMid"), "0.25"), kept, kVersion},
        {"another version: read all the same", snapElement(p, "0.25"), 0.25f, "2.0.0"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const ReadCase& c = cases[i];
        writeBytes(file("case"), snapshotText(c.body, c.rev));
        Snapshot* snapshot = add("case" + std::to_string(i));
        SnapshotRig::setStored(snapshot, p, kept);

        EXPECT_TRUE(snapshot->readFromFile(file("case"), kVersion)) << c.what;

        EXPECT_EQ(SnapshotRig::stored(snapshot, p), c.expected) << c.what;
    }
}

TEST_F(SnapshotFileTest, ReadsTheSlotsBothSidesHave)
{
    // Written with five slots, read with four: the fifth slot's values have no unit.
    const QByteArray five = writeDistinctValues("five");
    SnapshotMapRig fourSlots(4);
    zem::refptr<Snapshot> four = fourSlots.rig->addSnapshot("four");
    ASSERT_EQ(four->unitCount(), 139);
    ASSERT_TRUE(four->readFromFile(file("five"), kVersion));
    const std::vector<std::string> fivePaths = snapshotUnitPaths(5);
    for (const std::string& path : snapshotUnitPaths(4)) {
        const auto at = std::find(fivePaths.begin(), fivePaths.end(), path);
        EXPECT_NEAR(SnapshotRig::stored(four.get(), path), float(at - fivePaths.begin() + 1) / 167.0f, 1e-6) << path;
    }

    // Written with four, read with five: the fifth slots keep what they store.
    ASSERT_TRUE(four->saveToFile(file("four"), kVersion));
    Snapshot* again = add("again");
    const std::string fifthMix = controls::fxSlotPropertyPath(2, 4, "Mix");
    SnapshotRig::setStored(again, fifthMix, 0.625f);
    ASSERT_TRUE(again->readFromFile(file("four"), kVersion));
    EXPECT_EQ(SnapshotRig::stored(again, fifthMix), 0.625f);
    const std::string fourthMix = controls::fxSlotPropertyPath(2, 3, "Mix");
    EXPECT_EQ(SnapshotRig::stored(again, fourthMix), SnapshotRig::stored(four.get(), fourthMix));
}

TEST_F(SnapshotFileTest, EnableElementsTurnOnOnlyGroupsAndDecks)
{
    struct EnableCase
    {
        std::string body;
        const char* on; // the one switch on afterwards, or null for none
    };
    std::vector<EnableCase> cases;
    for (const controls::SnapshotGroupNames& group : controls::kSnapshotGroups)
        cases.push_back({enableElement(group.enable), group.enable});
    for (const char* deck : controls::kSnapshotDeckButtons)
        cases.push_back({enableElement(deck), deck});
    // At any depth.
    cases.push_back({"    <a>\n        <b><enable name=\"Gain\"/></b>\n    </a>\n", "Gain"});
    cases.push_back({QByteArray("<a>").repeated(61).toStdString() + "<enable name=\"Volume\"/>"
                         + QByteArray("</a>").repeated(61).toStdString() + "\n",
                     "Volume"});
    // Never the apply button or state, learning, the modes, the missing flag; nothing
    // that is not a switch or not there.
    for (const char* name : {"ActiveState", "Active", "Learn", "Latch", "Swap", "FileMissing", "Name", "KeyState",
                             "DeckSource1", "Nothing", "", "/Engine/BlockEffectUpdates", "../InitialState/Key"})
        cases.push_back({enableElement(name), nullptr});

    const std::string eqHigh = controls::mixerPropertyPath(0, "EqHigh");
    for (size_t i = 0; i < cases.size(); ++i) {
        const EnableCase& c = cases[i];
        SCOPED_TRACE(c.body);
        writeBytes(file("case"), snapshotText(snapElement(eqHigh, "0.25") + c.body));
        Snapshot* snapshot = add("case" + std::to_string(i));

        ASSERT_TRUE(snapshot->readFromFile(file("case"), kVersion));

        EXPECT_EQ(switchesOn(snapshot),
                  c.on != nullptr ? std::vector<std::string> {c.on} : std::vector<std::string> {});
        // Nothing was applied: the knob keeps its live value.
        EXPECT_FLOAT_EQ(valueAt(map(), eqHigh), 0.5f);
    }
    auto* learnTarget =
        dynamic_cast<StringTranslator*>(map()->getProperty(controls::kSnapshotLearnTargetPath)->translator());
    ASSERT_NE(learnTarget, nullptr);
    EXPECT_TRUE(learnTarget->string().isEmpty());

    // A file only ever switches on: what is on stays on, an enable of it changes nothing.
    Snapshot* snapshot = add("on already");
    SnapshotRig::enable(snapshot, {"DeckC", "FX"});
    writeBytes(file("case"), snapshotText(enableElement("FX") + enableElement("DeckB")));
    ASSERT_TRUE(snapshot->readFromFile(file("case"), kVersion));
    EXPECT_EQ(switchesOn(snapshot), (std::vector<std::string> {"FX", "DeckB", "DeckC"}));
}

// ---------------------------------------------------------------------------------------
// The built-in snapshots

TEST_F(SnapshotFileTest, TheProgramCarriesTwentyFourBuiltInSnapshots)
{
    const QStringList names = QDir(QStringLiteral(":/BuildInSnapShots")).entryList(QDir::Files);
    EXPECT_EQ(names.join(','),
              QStringLiteral("snap1,snap10,snap11,snap12,snap13,snap14,snap15,snap16,snap17,snap18,"
                             "snap19,snap2,snap20,snap21,snap22,snap23,snap24,snap3,snap4,snap5,"
                             "snap6,snap7,snap8,snap9"));
    const std::vector<std::string> paths = snapshotUnitPaths(5);
    for (int n = 1; n <= 24; ++n) {
        const QString name = QStringLiteral(":/BuildInSnapShots/snap%1").arg(n);
        SCOPED_TRACE(name.toStdString());
        const char* deck = n % 2 == 1 ? "DeckB" : "DeckC";
        const int enabledDeck = n % 2 == 1 ? 1 : 2;
        ASSERT_TRUE(Snapshot::validateFile(name, kVersion));
        Snapshot* snapshot = add("builtin" + std::to_string(n));
        ASSERT_TRUE(snapshot->readFromFile(name, kVersion));
        EXPECT_EQ(switchesOn(snapshot), (std::vector<std::string> {"FX", deck}));

        // In the written form, with the effect group and one deck switched on after the
        // last value.
        ASSERT_TRUE(snapshot->saveToFile(file("written"), kVersion));
        QByteArray expected = readBytes(file("written"));
        expected.insert(expected.lastIndexOf("</Snapshot>"),
                        QByteArray::fromStdString(enableElement("FX") + enableElement(deck)));
        EXPECT_EQ(readBytes(name).toStdString(), expected.toStdString());

        // Each one plays effects on its deck, and only there.
        int playing = 0;
        for (int d = 0; d < 4; ++d)
            for (int s = 0; s < 5; ++s) {
                const float effect = SnapshotRig::stored(snapshot, controls::fxSlotPropertyPath(d, s, "Effect"));
                EXPECT_NEAR(effect * 13.0f, std::round(effect * 13.0f), 1e-4f);
                for (const char* value : {"Effect", "Enable", "SendMode", "Mix", "ParamKnob", "ParamButtonState"}) {
                    const float v = SnapshotRig::stored(snapshot, controls::fxSlotPropertyPath(d, s, value));
                    EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << value;
                    EXPECT_TRUE(d == enabledDeck || v == 0.0f) << "deck " << d + 1 << " " << value;
                }
                if (d == enabledDeck && effect > 0.0f
                    && SnapshotRig::stored(snapshot, controls::fxSlotPropertyPath(d, s, "Enable")) == 1.0f
                    && SnapshotRig::stored(snapshot, controls::fxSlotPropertyPath(d, s, "Mix")) > 0.0f)
                    ++playing;
            }
        EXPECT_GE(playing, 1);
    }
}

/** The engine with every control a snapshot reaches, and a tone at a deck's line input. */
class SnapshotFileEngineTest : public ::testing::Test
{
protected:
    // Long enough for ramps and filters to settle; the measured part holds whole periods.
    static constexpr int settleFrames = 13230;
    static constexpr int measureFrames = 8820;

    double level(int d, const Tone& tone) { return e.fx.mixer.masterLevel(d, tone, settleFrames, measureFrames); }

    SnapshotEngineHarness e;
};

TEST_F(SnapshotFileEngineTest, EachBuiltInSnapshotFillsItsDecksRackAndGivesItBack)
{
    // A bright tone: the low-pass racks take most of it away.
    const Tone tone {0.0, 0.1, 5000.0};
    for (int d : {1, 2})
        e.fx.openLineInput(d);
    const double dry[] = {0.0, level(1, tone), level(2, tone)};
    for (int n = 1; n <= 24; ++n) {
        const QString name = QStringLiteral(":/BuildInSnapShots/snap%1").arg(n);
        SCOPED_TRACE(name.toStdString());
        const int d = n % 2 == 1 ? 1 : 2;
        Snapshot* snapshot = e.rig->addSnapshot("builtin" + std::to_string(n));
        ASSERT_TRUE(snapshot->readFromFile(name, kVersion));
        SnapshotRig::setSwitch(snapshot, "Latch", true);

        SnapshotRig::click(snapshot);
        ASSERT_TRUE(snapshot->isApplied());
        for (int s = 0; s < EffectRackHarness::builtInNumFx; ++s) {
            auto stored = [&](const char* value) {
                return SnapshotRig::stored(snapshot, controls::fxSlotPropertyPath(d, s, value));
            };
            const int effect = int(std::lround(stored("Effect") * 13.0f));
            EXPECT_EQ(e.fx.engineEffect(d, s), QString::fromLatin1(controls::kEffectNames[size_t(effect)]))
                << "slot " << s + 1;
            const EffectsRack::EffectSlot slot = e.fx.engineSlot(d, s);
            EXPECT_EQ(slot.enabled, stored("Enable") == 1.0f) << "slot " << s + 1;
            if (effect > 0) {
                EXPECT_NEAR(slot.knobValue, stored("ParamKnob"), 1e-6) << "slot " << s + 1;
                EXPECT_EQ(slot.buttonState, stored("ParamButtonState") == 1.0f) << "slot " << s + 1;
            }
        }
        const double wet = level(d, tone);
        EXPECT_TRUE(std::isfinite(wet) && wet < 2.0 * dry[d]) << "no runaway level: " << wet;
        // The low-pass sweep.
        EXPECT_TRUE(n > 2 || decibels(wet / dry[d]) < -20.0) << decibels(wet / dry[d]) << " dB";
        // The other deck's rack stays as it was.
        EXPECT_EQ(e.fx.engineEffect(3 - d, 0), QString());

        SnapshotRig::click(snapshot);
        ASSERT_FALSE(snapshot->isApplied());
        for (int s = 0; s < EffectRackHarness::builtInNumFx; ++s)
            EXPECT_EQ(e.fx.engineEffect(d, s), QString()) << "slot " << s + 1;
        EXPECT_NEAR(level(d, tone), dry[d], 1e-4) << "the rendered master returns to what it was";
    }
}

// ---------------------------------------------------------------------------------------
// The fuzz harness's inputs

TEST(SnapshotFileFuzzInputs, ReadApplyReleaseAndRewriteStayConsistent)
{
    QList<QPair<QString, QByteArray>> inputs = fuzztargets::savedInputs("snapshot_file");
    for (const QString& name : QDir(QStringLiteral(":/BuildInSnapShots")).entryList(QDir::Files)) {
        QFile file(QStringLiteral(":/BuildInSnapShots/") + name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        inputs.append({name, file.readAll()});
    }
    const std::string p = controls::fxSlotPropertyPath(3, 4, "Effect");
    inputs.append({QStringLiteral("huge values"),
                   snapshotText(snapElement(p, "3e38") + snapElement(controls::mixerPropertyPath(0, "EqHigh"), "-3e38")
                                + snapElement("/Engine/Master/CrossfaderStyleSelect", "1e30") + enableElement("FX"))});
    inputs.append({QStringLiteral("denormal"), snapshotText(snapElement(p, "1e-44"))});
    inputs.append({QStringLiteral("empty"), QByteArray()});

    const auto scratch = fuzztargets::regressionScratch("snapshot_file");
    for (const auto& input : inputs) {
        const fuzztargets::SnapshotFileOutcome outcome = fuzztargets::runSnapshotFile(input.second, scratch->path());
        EXPECT_TRUE(outcome.consistent) << qPrintable(input.first);
    }
}

} // namespace SnapshotFileTest_cpp
