// Beat analysis data: its fields and double-buffered grid, and the
// "<audio>.xml" side file: format, round trip, refusals and safe replacement.
#include "audiofiles/analysis/BeatAnalysisData.h"
#include "tests/common/FileSizeLimit.h"
#include "tests/common/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <vector>

// Beats of the round trip compare field by field.
static bool operator==(const BeatMap::Beat& a, const BeatMap::Beat& b)
{
    // Exact comparison, strength included, so an expected strength has to be written with the
    // digits that the side file keeps.
    return a.position == b.position && a.strength == b.strength && a.type == b.type;
}

// gtest looks this function up through the argument's type, so it stands at global scope beside
// BeatMap and not in the test namespace.
static void PrintTo(const BeatMap::Beat& b, std::ostream* os)
{
    *os << "{" << b.position << ", " << b.strength << ", " << b.type << "}";
}

namespace BeatAnalysisDataTest_cpp {

QString tempRoot()
{
    const QString root = qEnvironmentVariable("ZORVANE_TEST_TMP");
    if (root.isEmpty())
        return QDir::tempPath();
    // QTemporaryDir does not create missing parent folders, so the root has to exist before the
    // fixture makes its own folder in it.
    QDir().mkpath(root);
    return root;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    // Truncation drops the tail of a longer old file. The file is flushed and closed when this
    // object goes out of scope, so a following load sees all the bytes.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

using Beat = BeatMap::Beat;

std::vector<Beat> beatsOf(const zem::refptr<BeatMap>& map)
{
    return map->beats();
}

// Gives each test a temporary folder of its own, which is removed together with the fixture. No
// audio file needs to exist at audioPath, since save and load work on the side file next to it.
class BeatAnalysisDataTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        audioPath = dir.path() + "/x.wav";
    }

    // Analysis data with every field away from its default.
    zem::refptr<BeatAnalysisData> filledData()
    {
        // Ten seconds at 1000 samples per second with a histogram from 80 to 160 BPM, so a sample
        // position is also a time in milliseconds.
        zem::refptr<BeatAnalysisData> data(new BeatAnalysisData(10.0, 1000, 80, 160));
        // The order matters: updateInitialTempo copies the current tempo, so 121.25 has to be set
        // before it and 123.456789 after it. The same pattern below leaves an original beat phase
        // offset of 3 and a current one of 1.
        data->setCurrentBpm(121.25);
        data->updateInitialTempo();
        data->setCurrentBpm(123.456789);
        data->setDefinedTempo(130.5);
        data->setCurrentFirstBeatPosition(321);
        data->setDefinedFirstBarPosition(777);
        data->setPhaseOffset(-0.125);
        data->setOriginalPhase(42);
        data->setBeatPhaseOffset(3);
        data->holdBeatPhaseOffset();
        data->setBeatPhaseOffset(1);
        data->addBpmToHistogram(100.0, 2.0);
        data->addBpmToHistogram(123.25, 1.0);
        const zem::refptr<BeatMap> raw = data->getRawBeatMap();
        raw->addBeat(0, 9.0, 1); // sample 0 is not stored
        raw->addBeat(1500, 0.333333333, 5);
        raw->addBeat(2250, 12.5, 2);
        const zem::refptr<BeatMap> grid = data->getCorrectedBeatMapToWrite();
        // At 120 BPM a beat lasts 500 of these samples, so the grid runs 250, 750 and so on up to
        // 9750, which makes 20 beats.
        grid->setTempoAndBeatPosition(120.0, 250);
        grid->setAnchor(750, true);
        // Until this call the grid is only on the write side, while save stores the one on the
        // read side.
        data->completedWritingCorrectedMap();
        return data;
    }

    QTemporaryDir dir {tempRoot() + "/BeatAnalysisData-XXXXXX"};
    QString audioPath;
    LogCapture quiet;
};

TEST_F(BeatAnalysisDataTest, FieldsStartAtTheirDefaults)
{
    zem::refptr<BeatAnalysisData> data(new BeatAnalysisData(10.0, 44100, 60, 250));
    EXPECT_EQ(data->getCurrentBpm(), -1.0);
    EXPECT_EQ(data->getDefinedFirstBarPosition(), -1);
    EXPECT_FALSE(data->isDefinedTempoSet());
    EXPECT_FALSE(data->isDefinedFirstBarPositionSet());
    EXPECT_EQ(data->getRawBeatMap()->bucketSize(), 44100);
    EXPECT_EQ(data->getRawBeatMap()->bucketCount(), 11);
    EXPECT_NE(data->getCorrectedBeatMapToRead(), data->getCorrectedBeatMapToWrite());
}

TEST_F(BeatAnalysisDataTest, SetFlags)
{
    zem::refptr<BeatAnalysisData> data(new BeatAnalysisData(10.0, 1000, 60, 250));
    struct TempoCase
    {
        double tempo;
        bool set;
    };
    // Zero and negative values both mean that no tempo is defined. For the bar position below, 0
    // is a real sample and only negative values mean unset.
    for (const TempoCase& c : {TempoCase {0.0, false}, TempoCase {-1.0, false}, TempoCase {0.01, true}}) {
        data->setDefinedTempo(c.tempo);
        EXPECT_EQ(data->isDefinedTempoSet(), c.set) << c.tempo;
    }
    struct BarCase
    {
        int position;
        bool set;
    };
    for (const BarCase& c : {BarCase {0, true}, BarCase {-1, false}, BarCase {-7, false}, BarCase {12, true}}) {
        data->setDefinedFirstBarPosition(c.position);
        EXPECT_EQ(data->isDefinedFirstBarPositionSet(), c.set) << c.position;
    }
    data->resetDefinedFirstBarPosition();
    EXPECT_EQ(data->getDefinedFirstBarPosition(), -1);

    data->setBeatPhaseOffset(2);
    data->holdBeatPhaseOffset();
    data->setBeatPhaseOffset(3);
    // Going back restores the held value 2, not the value 3 set after the hold.
    data->resetBeatPhaseOffset();
    EXPECT_EQ(data->getBeatPhaseOffset(), 2);
    data->setCurrentBpm(97.0);
    data->updateInitialTempo();
    EXPECT_EQ(data->getInitialTempo(), 97.0);
}

TEST_F(BeatAnalysisDataTest, CompletedGridBecomesCurrentAndTheOtherIsEmptied)
{
    zem::refptr<BeatAnalysisData> data(new BeatAnalysisData(10.0, 1000, 60, 250));
    // Two grids take turns: the writer fills the one that readers do not get, and completion swaps
    // them. After the second completion the first grid is the writer's again, and it has to be
    // empty before it is filled anew.
    const zem::refptr<BeatMap> first = data->getCorrectedBeatMapToWrite();
    first->setTempoAndBeatPosition(120.0, 0);
    data->completedWritingCorrectedMap();
    EXPECT_EQ(data->getCorrectedBeatMapToRead(), first);

    const zem::refptr<BeatMap> second = data->getCorrectedBeatMapToWrite();
    second->setTempoAndBeatPosition(60.0, 0);
    data->completedWritingCorrectedMap();
    EXPECT_EQ(data->getCorrectedBeatMapToRead(), second);
    // The old grid is kept valid for its holders, but empty and not indexed.
    EXPECT_EQ(data->getCorrectedBeatMapToWrite(), first);
    EXPECT_EQ(first->beatCount(), 0);
    EXPECT_FALSE(first->isIndexed());
}

TEST_F(BeatAnalysisDataTest, SideFileHoldsTheSectionsInOrder)
{
    ASSERT_TRUE(filledData()->save(audioPath));
    const QString xmlPath = audioPath + ".xml";
    const QByteArray bytes = readAll(xmlPath);
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?><BeatAnalysisData Filename="));
    EXPECT_FALSE(bytes.trimmed().contains('\n')); // the writer ends the document with one line break

    QXmlStreamReader reader(bytes);
    ASSERT_TRUE(reader.readNextStartElement());
    EXPECT_EQ(reader.name().toString(), "BeatAnalysisData");
    // The attribute holds the side file's own full path, .xml included, which is what ties the
    // file to one track and makes a renamed one unusable.
    EXPECT_EQ(reader.attributes().value("Filename").toString(), xmlPath);

    QStringList sections;
    QStringList basic;
    QMap<QString, QString> values;
    QStringList rawBeat;
    QStringList gridBeat;
    int items = 0;
    QString firstNumber;
    QStringList counts;
    // readNextStartElement returns false at the end tag of the enclosing element, so each nested
    // loop walks exactly one level: sections, entries, then the values of an entry. Every branch
    // has to consume its entry, or the loops would lose their level.
    while (reader.readNextStartElement()) {
        const QString section = reader.name().toString();
        sections << section;
        while (reader.readNextStartElement()) {
            const QString name = reader.name().toString();
            if (section == "BasicData") {
                basic << name;
                values[name] = reader.readElementText();
            } else if (name == "NumOfBeats") {
                counts << reader.readElementText();
            } else {
                QStringList children;
                QStringList texts;
                while (reader.readNextStartElement()) {
                    children << reader.name().toString();
                    texts << reader.readElementText();
                }
                // The count is raised only for BpmMap entries, because the left side is tested
                // first; the first of them also supplies firstNumber.
                if (section == "BpmMap" && items++ == 0)
                    firstNumber = texts.value(0);
                if (section == "RawBeatMap" && rawBeat.isEmpty())
                    rawBeat = children + texts;
                if (section == "CorrectedBeatMap" && gridBeat.isEmpty())
                    gridBeat = children + texts;
            }
        }
    }
    // An error ends the loops just like the end of the document, so it has to be ruled out before
    // the collected lists mean anything.
    ASSERT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    EXPECT_EQ(sections, (QStringList {"BasicData", "BpmMap", "RawBeatMap", "CorrectedBeatMap"}));
    EXPECT_EQ(basic,
              (QStringList {"Bpm", "BpmMin", "BpmMax", "DefinedTempo", "InitialTempo", "CurrentFirstBeatPostition",
                            "DefinedFirstBarPosition", "PhaseOffset", "OriginalPhase", "BeatPhaseOffset",
                            "OriginalBeatPhaseOffset"}));
    EXPECT_EQ(values["Bpm"], "123.457");
    EXPECT_EQ(values["BpmMin"], "80");
    EXPECT_EQ(values["PhaseOffset"], "-0.125");
    EXPECT_EQ(values["BeatPhaseOffset"], "1");
    EXPECT_EQ(values["OriginalBeatPhaseOffset"], "3");
    EXPECT_EQ(items, 80); // 80 up to but not including 160
    EXPECT_EQ(firstNumber, "80");
    EXPECT_EQ(rawBeat, (QStringList {"Position", "Energy", "BeatType", "1500", "0.333333", "5"}));
    EXPECT_EQ(gridBeat, (QStringList {"Position", "Type", "Index", "250", "0", "4"}));
    // The raw beat at sample 0 is neither written nor counted; the grid has 20 beats.
    EXPECT_EQ(counts, (QStringList {"2", "20"}));
}

TEST_F(BeatAnalysisDataTest, LoadRestoresWhatWasSaved)
{
    const zem::refptr<BeatAnalysisData> saved = filledData();
    ASSERT_TRUE(saved->save(audioPath));

    // Built with a range other than the saved one, so the 80 and 160 checked below can only come
    // from the file.
    zem::refptr<BeatAnalysisData> loaded(new BeatAnalysisData(10.0, 1000, 60, 250));
    ASSERT_TRUE(loaded->load(audioPath, true));
    // The file keeps six significant digits: 123.456789 is written as 123.457, while 130.5 and
    // 121.25 come back exactly.
    EXPECT_DOUBLE_EQ(loaded->getCurrentBpm(), 123.457);
    EXPECT_EQ(loaded->bpmMap().getMinBpm(), 80);
    EXPECT_EQ(loaded->bpmMap().getMaxBpm(), 160);
    EXPECT_EQ(loaded->getDefinedTempo(), 130.5);
    EXPECT_EQ(loaded->getInitialTempo(), 121.25);
    EXPECT_EQ(loaded->getCurrentFirstBeatPosition(), 321);
    EXPECT_EQ(loaded->getDefinedFirstBarPosition(), 777);
    EXPECT_EQ(loaded->getPhaseOffset(), -0.125);
    EXPECT_EQ(loaded->getOriginalPhase(), 42);
    EXPECT_EQ(loaded->getBeatPhaseOffset(), 1);
    EXPECT_EQ(loaded->getOriginalBeatPhaseOffset(), 3);

    for (int bpm = 80; bpm < 160; ++bpm) {
        double want = 0.0;
        double got = 0.0;
        saved->bpmMap().getStrength(bpm, want);
        loaded->bpmMap().getStrength(bpm, got);
        // Six digits leave a relative error of at most 5e-6, which the 1e-5 covers; for strengths
        // below 1 it acts as an absolute limit.
        EXPECT_NEAR(got, want, 1e-5 * std::max(1.0, std::fabs(want))) << bpm;
    }

    EXPECT_EQ(beatsOf(loaded->getRawBeatMap()), (std::vector<Beat> {{1500, 0.333333, 5}, {2250, 12.5, 2}}));
    EXPECT_EQ(beatsOf(loaded->getCorrectedBeatMapToRead()), beatsOf(saved->getCorrectedBeatMapToRead()));
    EXPECT_EQ(loaded->getCorrectedBeatMapToWrite()->beatCount(), 0);
    const zem::refptr<BeatMap> grid = loaded->getCorrectedBeatMapToRead();
    EXPECT_TRUE(grid->isIndexed());
    int position = 0;
    grid->getBeatPosition(1, &position);
    EXPECT_EQ(position, 750);
}

TEST_F(BeatAnalysisDataTest, InitialTempoFallsBackToTheTempoUnlessKept)
{
    // updateInitialTempo is never called here, so no initial tempo is saved. With keep set it
    // stays 0 after the load; without it the tempo of 128 takes its place.
    zem::refptr<BeatAnalysisData> data(new BeatAnalysisData(10.0, 1000, 60, 250));
    data->setCurrentBpm(128.0);
    ASSERT_TRUE(data->save(audioPath));
    struct Case
    {
        bool keep;
        double initial;
    };
    for (const Case& c : {Case {true, 0.0}, Case {false, 128.0}}) {
        zem::refptr<BeatAnalysisData> loaded(new BeatAnalysisData(10.0, 1000, 60, 250));
        ASSERT_TRUE(loaded->load(audioPath, c.keep));
        EXPECT_EQ(loaded->getInitialTempo(), c.initial) << c.keep;
    }
}

TEST_F(BeatAnalysisDataTest, SideFileOfAnotherPathDoesNotLoad)
{
    // The audio file has to exist for the rename below to succeed.
    writeAll(audioPath, "RIFF");
    ASSERT_TRUE(filledData()->save(audioPath));
    // The track is renamed and its side file with it.
    const QString renamed = dir.path() + "/y.wav";
    ASSERT_TRUE(QFile::rename(audioPath, renamed));
    ASSERT_TRUE(QFile::rename(audioPath + ".xml", renamed + ".xml"));
    zem::refptr<BeatAnalysisData> loaded(new BeatAnalysisData(10.0, 1000, 60, 250));
    // The Filename attribute still names x.wav, so the side file is refused, and before its tempo
    // is taken over, as the unchanged -1 shows.
    EXPECT_FALSE(loaded->load(renamed, false));
    EXPECT_EQ(loaded->getCurrentBpm(), -1.0);
}

TEST_F(BeatAnalysisDataTest, DamagedSideFilesDoNotLoad)
{
    struct Case
    {
        const char* name;
        std::function<QByteArray(QByteArray)> damage;
        const char* reason; // the one line that reports the refusal
    };
    const std::vector<Case> cases = {
        {"no tempo", [](QByteArray b) { return b.replace("<Bpm>123.457</Bpm>", "<Bpm>0</Bpm>"); }, "no tempo stored"},
        {"negative tempo", [](QByteArray b) { return b.replace("<Bpm>123.457</Bpm>", "<Bpm>-3</Bpm>"); },
         "no tempo stored"},
        {"tempo that is no number", [](QByteArray b) { return b.replace("<Bpm>123.457</Bpm>", "<Bpm>fast</Bpm>"); },
         "no tempo stored"},
        {"cut short", [](QByteArray b) { return b.left(b.size() - 40); }, "damaged side file"},
        {"basic data missing values",
         [](QByteArray b) { return b.replace("<BeatPhaseOffset>1</BeatPhaseOffset>", ""); }, "BasicData holds only"},
        {"beat missing a value", [](QByteArray b) { return b.replace("<BeatType>5</BeatType>", ""); },
         "damaged side file"},
        {"not xml", [](QByteArray) { return QByteArray("\x01\x02garbage"); }, "damaged side file"},
        {"no file", [](QByteArray) { return QByteArray(); }, "cannot open"},
    };
    ASSERT_TRUE(filledData()->save(audioPath));
    const QByteArray good = readAll(audioPath + ".xml");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray damaged = c.damage(good);
        // An empty result stands for a missing file, not for a file without content.
        if (damaged.isEmpty())
            QFile::remove(audioPath + ".xml");
        else
            writeAll(audioPath + ".xml", damaged);
        zem::refptr<BeatAnalysisData> loaded(new BeatAnalysisData(10.0, 1000, 60, 250));
        LogCapture log;
        // Cleared right before the load, so that the count covers this load alone; one refusal
        // must produce exactly one line with the reason.
        log.clear();
        EXPECT_FALSE(loaded->load(audioPath, false));
        EXPECT_EQ(log.count(c.reason), 1);
    }
}

TEST_F(BeatAnalysisDataTest, WhatWasReadBeforeTheDamageIsKept)
{
    ASSERT_TRUE(filledData()->save(audioPath));
    const QByteArray good = readAll(audioPath + ".xml");
    // The last 39 bytes are the closing tags of CorrectedBeatMap and BeatAnalysisData, 19 each,
    // and the line break, so cutting 40 reaches just into the grid section.
    writeAll(audioPath + ".xml", good.left(good.size() - 40)); // cut inside the grid

    zem::refptr<BeatAnalysisData> loaded(new BeatAnalysisData(10.0, 1000, 60, 250));
    // Load writes straight into the object, so a false result does not mean that nothing changed:
    // the sections before the damage stay.
    EXPECT_FALSE(loaded->load(audioPath, false));
    EXPECT_DOUBLE_EQ(loaded->getCurrentBpm(), 123.457);
    EXPECT_EQ(loaded->getDefinedTempo(), 130.5);
    EXPECT_EQ(loaded->bpmMap().getMinBpm(), 80);
    EXPECT_EQ(beatsOf(loaded->getRawBeatMap()), (std::vector<Beat> {{1500, 0.333333, 5}, {2250, 12.5, 2}}));
    // The grid read so far never becomes the current one.
    EXPECT_EQ(loaded->getCorrectedBeatMapToRead()->beatCount(), 0);
}

TEST_F(BeatAnalysisDataTest, TempoRangeWithMinimumAboveMaximumIsRefused)
{
    ASSERT_TRUE(filledData()->save(audioPath));
    QByteArray bytes = readAll(audioPath + ".xml");
    // The two elements are replaced as one string, which works because the writer puts nothing
    // between them.
    bytes.replace("<BpmMin>80</BpmMin><BpmMax>160</BpmMax>", "<BpmMin>170</BpmMin><BpmMax>90</BpmMax>");
    writeAll(audioPath + ".xml", bytes);

    zem::refptr<BeatAnalysisData> loaded(new BeatAnalysisData(10.0, 1000, 60, 250));
    LogCapture log;
    EXPECT_FALSE(loaded->load(audioPath, false));
    EXPECT_EQ(log.count("unusable tempo range"), 1);
    // An unusable range is not applied, so the histogram keeps the one it was constructed with.
    EXPECT_EQ(loaded->bpmMap().getMinBpm(), 60);
    EXPECT_EQ(loaded->bpmMap().getMaxBpm(), 250);
}

TEST_F(BeatAnalysisDataTest, FailedWriteKeepsTheOldSideFile)
{
    ASSERT_TRUE(filledData()->save(audioPath));
    const QByteArray before = readAll(audioPath + ".xml");

    // A different tempo makes the new contents differ from the old, so equal bytes afterwards
    // prove that the old file still stands.
    zem::refptr<BeatAnalysisData> changed = filledData();
    changed->setCurrentBpm(99.0);
    // Let the file system refuse everything beyond a few hundred bytes.
    bool saved = true;
    {
        // The inner block ends the limit before the checks, so that only the save runs under it.
        testsupport::FileSizeLimit limit(300);
        ASSERT_TRUE(limit.active());
        saved = changed->save(audioPath);
    }

    EXPECT_FALSE(saved);
    EXPECT_EQ(readAll(audioPath + ".xml"), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList {"x.wav.xml"}); // no temporary file left

    // Save does not create missing folders; it reports the failure.
    EXPECT_FALSE(changed->save(dir.path() + "/missing-folder/x.wav"));
}

} // namespace BeatAnalysisDataTest_cpp
