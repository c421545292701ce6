// The common block every assignment record ends with: its bytes, its change
// messages (also malformed ones), the editor's menus and the watch on a target
// that does not exist yet.
#include "controllers/assignments/AssignmentTranslator.h"
#include "controllers/assignments/PellorStateMap.h"
#include "controllers/assignments/PellorTranslatorFactory.h"
#include "foundation/base/FatalError.h"
#include "foundation/translators/ChildListTranslator.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/PayloadFields.h"
#include "foundation/translators/StringListTranslator.h"
#include "tests/fuzz/targets/TranslatorsTarget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace AssignmentCommonTest_cpp {

using Block = AssignmentTranslator;

// With this record, the common block starts at byte 80 and the path at 80 + 216 = 296, so the
// smallest complete record has 297 bytes, the last being the path's NUL.
constexpr int KindRecord = 80;
constexpr int KindType = 16;

/** A kind translator of record size 80 whose record bytes are recognisable. */
class KindProbe : public AssignmentTranslator
{
public:
    explicit KindProbe(Property* property)
        : AssignmentTranslator(property, KindRecord)
    {
    }
    // Runs the variant that is told the kind's type. The tests compare it with modifyState, which
    // differs for a path change: only this one keeps type 16 there.
    State kindModify(const State& current, const State& change) { return modifyKindState(current, change, KindType); }
};

/** A kind-sized record whose record bytes count up and whose common block holds path. */
State kindRecord(const char* path)
{
    // The fresh size already counts the closing NUL, so only the length of the path is added
    // below. The record bytes run from 1 to 80, so a byte that is shifted or cleared shows up in a
    // comparison.
    State fresh = Block::createInitialState(KindRecord);
    const int pathLength = int(std::strlen(path));
    State state(KindType, fresh.size() + pathLength);
    for (int i = 0; i < KindRecord; ++i)
        state.writableData()[i] = char(i + 1);
    std::memcpy(state.writableData() + KindRecord + Block::CommonBlockSize, path, std::size_t(pathLength));
    return state;
}

// Compares type, size and content. Empty States skip memcmp, because their data pointer need not
// be valid.
bool sameBytes(const State& a, const State& b)
{
    return a.type() == b.type() && a.size() == b.size()
        && (a.size() == 0 || std::memcmp(a.data(), b.data(), std::size_t(a.size())) == 0);
}

// Keeps the change's code but only its first size bytes. The size must not exceed that of the
// change, since it is not checked here.
State truncated(const State& change, int size)
{
    return State(change.type(), size, change.data());
}

// Gives each test a map of its own with one property that holds a bare assignment, and the
// translator the property made for it. The control state lists are left out, since some tests need
// them absent; addControlStates() puts them in.
class AssignmentCommon : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_factory = new PellorTranslatorFactory;
        m_map = new PellorStateMap(m_factory.get());
        m_property = m_map->getProperty("/Engine/Device0/Assignment0");
        // The property needs a State before it is asked for its translator: this one has type 15,
        // and the cast below checks that an assignment translator came of it.
        m_property->replace(Block::createInitialState(0), false);
        m_translator = dynamic_cast<AssignmentTranslator*>(m_property->translator());
        ASSERT_NE(m_translator.get(), nullptr);
    }

    // Fills two name lists and the entries of the three names in them. FaderMode stands in the
    // faders' list, yet its entries lie under /Engine/ControlStates like those of the others.
    void addControlStates()
    {
        m_map->getProperty(Block::ControlStatesListPath)
            ->replace(ChildListTranslator::createInitialState(QStringList {"Shift", "Layer"}), false);
        m_map->getProperty(Block::ControlStatesForFadersListPath)
            ->replace(ChildListTranslator::createInitialState(QStringList {"FaderMode"}), false);
        m_map->getProperty("/Engine/ControlStates/Shift")
            ->replace(StringListTranslator::createInitialState(0, 0, QStringList {"Off", "On"}), false);
        m_map->getProperty("/Engine/ControlStates/Layer")
            ->replace(StringListTranslator::createInitialState(0, 0, QStringList {"A", "B", "C"}), false);
        m_map->getProperty("/Engine/ControlStates/FaderMode")
            ->replace(StringListTranslator::createInitialState(0, 0, QStringList {"Fine", "Coarse"}), false);
    }

    // Members are released in reverse order: the translator, the property, the map and last the
    // factory the map was made with.
    zem::refptr<PellorTranslatorFactory> m_factory;
    zem::refptr<PellorStateMap> m_map;
    zem::refptr<Property> m_property;
    zem::refptr<AssignmentTranslator> m_translator;
};

TEST_F(AssignmentCommon, FreshBlockIsZeroAndReadsEmpty)
{
    for (int record : {0, 36, 40, 80}) {
        const State fresh = Block::createInitialState(record);
        EXPECT_EQ(fresh.type(), 15);
        // The block takes 216 bytes and the empty path its NUL, hence 217 bytes behind a record of
        // any size.
        ASSERT_EQ(fresh.size(), record + 217);
        EXPECT_EQ(std::vector<char>(fresh.data(), fresh.data() + fresh.size()), std::vector<char>(record + 217, 0));
        EXPECT_EQ(Block::recordLayoutProblem(fresh, record), nullptr);
    }
    const AssignmentTranslator& t = *m_translator;
    for (int slot = 0; slot < 4; ++slot) {
        EXPECT_EQ(t._condName(slot), "");
        EXPECT_EQ(t._condState(slot), "");
    }
    EXPECT_EQ(t.path(), "");
    EXPECT_FALSE(t.orCondition());
    EXPECT_FALSE(t.tellExpression());
    EXPECT_EQ(t.autoDeckSwitch(), 0);
    EXPECT_EQ(t.controlStateListIndex(), 0);
    // An empty name reads as index -1, while its state menu still has one entry, the "--"
    // placeholder.
    EXPECT_EQ(t.condition1_index(), -1);
    EXPECT_EQ(t.entriesCondState1(), QStringList {"--"});
    EXPECT_EQ(t.entriesDeckSwitch(), (QStringList {"Off", "Left", "Right"}));
    // The hash covers the first 200 bytes, the eight texts of 25 bytes each. The flags and numbers
    // behind them do not count, so changing one of those leaves the hash as it is.
    EXPECT_EQ(t.conditionHash(), qHash(QByteArray(200, '\0')));
}

// Each change lands in its own bytes at offset 80 + field and nowhere else.
TEST_F(AssignmentCommon, ChangesWriteTheirFieldBehindTheRecord)
{
    KindProbe probe(m_property.get());
    const State old = kindRecord("/Engine/Master/Crossfader");
    struct Case
    {
        // Names start at 0 and states at 100, 25 bytes apart, so slot 3 lies at 75 and 175. The
        // numbers are four bytes with the lowest first: 2 is 2, 0, 0, 0 and -1 is four bytes of
        // 0xff.
        State change;
        int offset; // inside the common block
        std::vector<char> bytes;
    };
    const std::vector<Case> cases = {
        {ASSUtils::makeChangeConditionName("Shift", 0), 0, {'S', 'h', 'i', 'f', 't'}},
        {ASSUtils::makeChangeConditionName("Layer", 3), 75, {'L', 'a', 'y', 'e', 'r'}},
        {ASSUtils::makeChangeConditionState("On", 0), 100, {'O', 'n'}},
        {ASSUtils::makeChangeConditionState("B", 3), 175, {'B'}},
        {ASSUtils::makeChangeAutoDeckSwitch(2), 204, {2, 0, 0, 0}},
        {ASSUtils::makeChangeAutoDeckSwitch(-1), 204, {-1, -1, -1, -1}},
        {ASSUtils::makeChangeOrCondition(true), 200, {1}},
        {ASSUtils::makeChangeTellExpression(true), 208, {1}},
        {PayloadFields::makeFlagMessage(ASSUtils::ChangeTellExpression, false), 208, {0}},
        {ASSUtils::makeChangeControlStateListIndex(1), 212, {1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change.type());
        const State result = probe.modifyState(old, c.change);
        ASSERT_EQ(result.size(), old.size());
        EXPECT_EQ(result.type(), KindType);
        // The expected record is the old one with just the changed bytes laid over it, so a stray
        // write anywhere in the record, the block or the path fails the comparison.
        std::vector<char> expected(old.data(), old.data() + old.size());
        std::copy(c.bytes.begin(), c.bytes.end(), expected.begin() + KindRecord + c.offset);
        EXPECT_EQ(std::vector<char>(result.data(), result.data() + result.size()), expected);
        EXPECT_NE(result.data(), old.data()) << "the old State must stay as it was";
    }
}

TEST_F(AssignmentCommon, FlagPayloadUsesBitZeroOnly)
{
    State change(ASSUtils::ChangeOrCondition, 1);
    // The value 2 has bit 0 clear and must read as off. The value 3 below has it set and must be
    // stored as 1, not as 3.
    change.writableData()[0] = 2;
    const State result = m_translator->modifyState(Block::createInitialState(0), change);
    EXPECT_EQ(result.data()[Block::OrConditionOffset], 0);
    change = State(ASSUtils::ChangeOrCondition, 1);
    change.writableData()[0] = 3;
    EXPECT_EQ(m_translator->modifyState(Block::createInitialState(0), change).data()[Block::OrConditionOffset], 1);
}

// Raw payloads and States of any size come from files and the fuzzer: whatever
// does not fit leaves an equal copy.
TEST_F(AssignmentCommon, ShortChangesAndShortStatesLeaveAnEqualCopy)
{
    KindProbe probe(m_property.get());
    const State old = kindRecord("/Engine/Deck1/Deck/Play");
    const std::vector<State> fullChanges = {
        ASSUtils::makeChangeConditionName("Shift", 1), ASSUtils::makeChangeConditionState("On", 2),
        ASSUtils::makeChangeAutoDeckSwitch(1),         ASSUtils::makeChangeOrCondition(true),
        ASSUtils::makeChangeTellExpression(true),      ASSUtils::makeChangeControlStateListIndex(1),
    };
    for (const State& full : fullChanges) {
        SCOPED_TRACE(full.type());
        // Tries no payload at all and one that is a single byte short, the closest a change can
        // come to fitting. Both ways of applying it must give the old record back.
        for (int size : {0, full.size() - 1}) {
            EXPECT_TRUE(sameBytes(probe.modifyState(old, truncated(full, size)), old));
            EXPECT_TRUE(sameBytes(probe.kindModify(old, truncated(full, size)), old));
        }
    }
    // A path without its NUL would leave a record no reader could end.
    const State noNul(ASSUtils::ChangePath, 4, "/abc");
    EXPECT_TRUE(sameBytes(probe.kindModify(old, noNul), old));
    EXPECT_TRUE(sameBytes(probe.kindModify(old, State(ASSUtils::ChangePath, 0)), old));

    // A State shorter than record + block + NUL.
    const State shortState(KindType, KindRecord + Block::CommonBlockSize, old.data());
    const State full[] = {ASSUtils::makeChangeReset(), ASSUtils::makeChangePath("/x"),
                          ASSUtils::makeChangeOrCondition(true)};
    for (const State& change : full) {
        EXPECT_TRUE(sameBytes(probe.modifyState(shortState, change), shortState));
        EXPECT_TRUE(sameBytes(probe.kindModify(shortState, change), shortState));
        // An unset State stays unset: a change must not make a record out of nothing.
        EXPECT_TRUE(probe.modifyState(State(), change).isUnset());
    }
    // Codes outside the block's range.
    for (int code : {1037, 1052, 1077, -1})
        EXPECT_TRUE(sameBytes(probe.kindModify(old, State(code, 4)), old));
}

TEST_F(AssignmentCommon, ShortStateReadsInitialValues)
{
    // These 216 bytes are one short of a complete bare record. Each field would fit and holds 'x',
    // so the initial values expected below show that readers check the whole size first instead of
    // taking the fields that happen to be there.
    State garbage(15, Block::CommonBlockSize);
    std::memset(garbage.writableData(), 'x', std::size_t(garbage.size()));
    m_property->replace(garbage, false);
    EXPECT_EQ(m_translator->path(), "");
    EXPECT_EQ(m_translator->condName1(), "");
    EXPECT_EQ(m_translator->condState4(), "");
    EXPECT_FALSE(m_translator->orCondition());
    EXPECT_FALSE(m_translator->tellExpression());
    EXPECT_EQ(m_translator->autoDeckSwitch(), 0);
    EXPECT_EQ(m_translator->controlStateListIndex(), 0);
    EXPECT_EQ(m_translator->getAssignedProperty(), nullptr);
    EXPECT_FALSE(m_translator->show_deckSwitch());
}

TEST_F(AssignmentCommon, PathChangeKeepsRecordAndBlock)
{
    KindProbe probe(m_property.get());
    State old = kindRecord("");
    // Two fields are set first so that the block is not blank; otherwise a path change that
    // cleared it would go unnoticed by the comparisons below.
    old = probe.modifyState(old, ASSUtils::makeChangeConditionName("Shift", 2));
    old = probe.modifyState(old, ASSUtils::makeChangeAutoDeckSwitch(1));
    const char* target = "/Engine/Deck1/Deck/Play";

    const State bare = probe.modifyState(old, ASSUtils::makeChangePath(target));
    EXPECT_EQ(bare.type(), 15) << "the base alone yields a bare record";
    const State kept = probe.kindModify(old, ASSUtils::makeChangePath(target));
    EXPECT_EQ(kept.type(), KindType);
    // The record of 80, the block of 216 and the 23 characters of the path with their NUL make
    // 320.
    ASSERT_EQ(kept.size(), 320);
    EXPECT_EQ(std::memcmp(kept.data(), old.data(), KindRecord + Block::CommonBlockSize), 0);
    EXPECT_STREQ(kept.data() + KindRecord + Block::CommonBlockSize, target);

    // The record must shrink with a shorter path: "/a" and its NUL take 3 bytes, so the size falls
    // from 320 to 299 and no tail of the earlier path remains.
    const State shorter = probe.kindModify(kept, ASSUtils::makeChangePath("/a"));
    EXPECT_EQ(shorter.size(), KindRecord + Block::CommonBlockSize + 3);
    EXPECT_EQ(std::memcmp(shorter.data(), old.data(), KindRecord + Block::CommonBlockSize), 0);
}

TEST_F(AssignmentCommon, ResetKeepsNamesStatesAndPath)
{
    AssignmentTranslator& t = *m_translator;
    t.setPath("/Engine/Deck2/Deck/Cue");
    t.setCondName1("Shift");
    t.setCondState1("On");
    t.setCondName4("Layer");
    t.setCondState4("C");
    t.setOrCondition(true);
    t.setAutoDeckSwitch(2);
    t.setTellExpression(true);
    t.setControlStateListIndex(1);
    // Taken before the reset and compared after it: the hash covers the texts alone, so clearing
    // the flags, the deck switch and the list index must not move it.
    const uint hash = t.conditionHash();
    t.reset();
    EXPECT_EQ(t.path(), "/Engine/Deck2/Deck/Cue");
    EXPECT_EQ(t.condName1(), "Shift");
    EXPECT_EQ(t.condState1(), "On");
    EXPECT_EQ(t.condName4(), "Layer");
    EXPECT_EQ(t.condState4(), "C");
    EXPECT_EQ(t.conditionHash(), hash);
    EXPECT_FALSE(t.orCondition());
    EXPECT_EQ(t.autoDeckSwitch(), 0);
    EXPECT_FALSE(t.tellExpression());
    EXPECT_EQ(t.controlStateListIndex(), 0);
    EXPECT_EQ(m_property->state().type(), 15);
}

TEST_F(AssignmentCommon, LongTextsAreCutAtTwentyFourBytes)
{
    // A text field has 25 bytes, the last of them kept for the NUL, so 24 of these 30 letters
    // remain and the text ends at "x".
    const QString thirty = "abcdefghijklmnopqrstuvwxyz0123";
    m_translator->setCondName2(thirty);
    EXPECT_EQ(m_translator->condName2(), thirty.left(24));
    m_translator->setCondState3(thirty);
    EXPECT_EQ(m_translator->condState3(), thirty.left(24));

    // Cut by bytes, even inside a character: "a" and twelve two-byte letters.
    const QString wide = QString("a") + QString(12, QChar(0x00E4));
    // The text is 1 + 12 * 2 = 25 bytes in UTF-8, so the cut at 24 falls between the two bytes of
    // the last letter. The raw bytes are compared because half a letter does not survive the way
    // back to a QString.
    m_translator->setCondName1(wide);
    const State state = m_property->state();
    EXPECT_EQ(QByteArray(state.data(), 24), wide.toUtf8().left(24));
    EXPECT_EQ(state.data()[24], 0);

    // A shorter text after a longer one leaves no tail: equal texts, equal bytes.
    m_translator->setCondName2("ab");
    // The hash reads whole fields, including what stands behind the NUL. Leftover bytes of the
    // long text would give two different hashes for the same name "ab".
    const uint shortHash = m_translator->conditionHash();
    m_translator->setCondName2(thirty);
    m_translator->setCondName2("ab");
    EXPECT_EQ(m_translator->condName2(), "ab");
    EXPECT_EQ(m_translator->conditionHash(), shortHash);
}

TEST_F(AssignmentCommon, StrMemCpyWritesOnlyTheTextAndTheLastNul)
{
    char field[8];
    std::memset(field, 'z', sizeof field);
    // No NUL follows a short text: bytes 2 to 6 keep what was there and only the last byte is set.
    // A caller that wants a clean field must clear it first.
    ASSUtils::strMemCpy(field, "ab", 8);
    EXPECT_EQ(QByteArray(field, 8), QByteArray("abzzzzz\0", 8));
    // An empty text is the exception, as it does end the field at its first byte.
    ASSUtils::strMemCpy(field, "", 8);
    EXPECT_EQ(field[0], 0);
    // Seven characters fit in front of the NUL in the last byte, so "789" is dropped.
    ASSUtils::strMemCpy(field, "0123456789", 8);
    EXPECT_EQ(QByteArray(field, 8), QByteArray("0123456\0", 8));
}

TEST_F(AssignmentCommon, ConditionNameMenu)
{
    addControlStates();
    AssignmentTranslator& t = *m_translator;
    EXPECT_EQ(t.condition2_index(), -1);
    // Index 1 is "Layer" in the list Shift, Layer. Choosing a name also writes a state, because
    // the state of the previous name would mean nothing among the new entries.
    t.setCondition2_index(1);
    EXPECT_EQ(t.condName2(), "Layer");
    EXPECT_EQ(t.condState2(), "A") << "a new name takes its first state";
    EXPECT_EQ(t.condition2_index(), 1);
    EXPECT_EQ(t.entriesCondState2(), (QStringList {"A", "B", "C"}));

    t.setCondState2_index(2);
    EXPECT_EQ(t.condState2(), "C");
    EXPECT_EQ(t.condState2_index(), 2);
    t.setCondition2_index(1);
    EXPECT_EQ(t.condState2(), "C") << "the same name keeps its state";
    // Layer has three entries, so 2 is the last valid index and 3 the first one beyond. Unlike the
    // name menu, where -1 clears the name, the state menu ignores -1.
    t.setCondState2_index(3);
    t.setCondState2_index(-1);
    EXPECT_EQ(t.condState2(), "C") << "an index outside the entries changes nothing";

    t.setCondition2_index(0);
    EXPECT_EQ(t.condName2(), "Shift");
    EXPECT_EQ(t.condState2(), "Off");
    // An index past the end of the list is ignored, whereas -1 is a real choice that empties the
    // name.
    t.setCondition2_index(7);
    EXPECT_EQ(t.condName2(), "Shift");
    t.setCondition2_index(-1);
    EXPECT_EQ(t.condName2(), "");
    EXPECT_EQ(t.condition2_index(), -1);
    EXPECT_EQ(t.entriesCondState2(), QStringList {"--"});

    // The first entry and an unknown text both read 0.
    t.setCondName1("Shift");
    t.setCondState1("Off");
    EXPECT_EQ(t.condState1_index(), 0);
    // A text that is not among the entries reads 0, just like the first entry, so the index alone
    // cannot tell them apart; condState1() can. An unknown name does show, as -1.
    t.setCondState1("Sideways");
    EXPECT_EQ(t.condState1_index(), 0);
    t.setCondName1("Nowhere");
    EXPECT_EQ(t.condition1_index(), -1);
    EXPECT_EQ(t.entriesCondState1(), QStringList {"--"});

    // Slots run from 0 to 3. Those on either side must be ignored by the writers and give the
    // placeholder or 0 to the readers, without touching a neighbouring slot.
    for (int slot : {-1, 4}) {
        t._setConditionNameIndex(slot, 0);
        t._setCondStateIndex(slot, 0);
        EXPECT_EQ(t._entriesCondState(slot), QStringList {"--"});
        EXPECT_EQ(t._condStateIndex(slot), 0);
    }
    EXPECT_EQ(t.condName3(), "");
}

TEST_F(AssignmentCommon, FaderListChoosesNamesStatesStayUnderControlStates)
{
    addControlStates();
    AssignmentTranslator& t = *m_translator;
    // List index 1 takes the names from the faders' list, so name index 0 now means "FaderMode"
    // instead of "Shift". The entries of that name are still looked up under
    // /Engine/ControlStates.
    t.setControlStateListIndex(1);
    t.setCondition1_index(0);
    EXPECT_EQ(t.condName1(), "FaderMode");
    EXPECT_EQ(t.condState1(), "Fine");
    EXPECT_EQ(t.entriesCondState1(), (QStringList {"Fine", "Coarse"}));
    t.setCondState1_index(1);
    EXPECT_EQ(t.condState1_index(), 1);

    // Index 2 belongs to no list, so no name can be found or chosen. Even -1, which clears the
    // name while a list is there, leaves it alone here.
    t.setControlStateListIndex(2);
    EXPECT_EQ(t.condition1_index(), -1);
    t.setCondition1_index(-1);
    EXPECT_EQ(t.condName1(), "FaderMode") << "no list, no change";
}

TEST_F(AssignmentCommon, MenusWithoutControlStateLists)
{
    AssignmentTranslator& t = *m_translator;
    t.setCondName1("Shift");
    EXPECT_EQ(t.condition1_index(), -1);
    // With the list property absent, -1 must not clear the name, or an editor that writes back the
    // index it has just read would lose the stored text.
    t.setCondition1_index(-1);
    EXPECT_EQ(t.condName1(), "Shift");
    EXPECT_EQ(t.condState1_index(), 0);
    EXPECT_EQ(t.entriesCondState1(), QStringList {"--"});
    // The editor reads menus for every text typed; none of them may leave a property behind.
    EXPECT_FALSE(m_map->propertyExists("/Engine/ControlStates/Shift"));
    // getProperty() adds a path that the map does not know yet, as SetUp relies on, so the menu
    // readers have to look without it.
    EXPECT_FALSE(m_map->propertyExists(Block::ControlStatesListPath));
    EXPECT_FALSE(m_map->propertyExists(Block::ControlStatesForFadersListPath));
}

TEST_F(AssignmentCommon, DeckSwitchMenuShowsForDeckControls)
{
    const struct
    {
        // The paths with "DeckSwitch" also contain "Deck", so a plain search for that word would
        // wrongly accept them. The others show that the /Engine prefix and the capital letter
        // count as well.
        const char* path;
        bool shown;
    } cases[] = {
        {"/Engine/Deck1/Deck/Play", true},
        {"/Engine/Master/Crossfader", false},
        {"/Engine/Deck1/DeckSwitch", false},
        {"/Engine/DeckSwitchLeft/Deck/Play", false},
        {"/Deck1/Play", false},
        {"/Engine/deck1/Play", false},
        {"", false},
    };
    for (const auto& c : cases) {
        m_translator->setPath(c.path);
        EXPECT_EQ(m_translator->show_deckSwitch(), c.shown) << c.path;
    }
}

struct SignalCounts
{
    int path = 0;
    int changed = 0;
    int menus = 0;
    // One letter for each signal in the order of arrival, for the tests that care about the
    // sequence and not just the number.
    std::vector<char> order;
};

// The lambdas hold counts by reference and stay connected as long as t lives, so counts must
// outlast whatever makes t emit. Tests start afresh by assigning a new SignalCounts to the same
// object, which keeps the reference valid.
void countSignals(AssignmentTranslator* t, SignalCounts& counts)
{
    QObject::connect(t, &AssignmentTranslator::pathChanged, [&counts] {
        ++counts.path;
        counts.order.push_back('p');
    });
    QObject::connect(t, &AssignmentTranslator::changed, [&counts] {
        ++counts.changed;
        counts.order.push_back('c');
    });
    QObject::connect(t, &AssignmentTranslator::condMenusChanged, [&counts] {
        ++counts.menus;
        counts.order.push_back('m');
    });
}

TEST_F(AssignmentCommon, WritersNotify)
{
    SignalCounts counts;
    countSignals(m_translator.get(), counts);
    m_translator->setOrCondition(true);
    EXPECT_EQ(counts.order, (std::vector<char> {'p', 'c'}));
    counts = SignalCounts();
    m_translator->setCondName3("Shift");
    // A new name brings another list of states, so the menus are announced too. A new state,
    // tested below, changes no menu and sends the first two signals only.
    EXPECT_EQ(counts.order, (std::vector<char> {'p', 'c', 'm'}));
    counts = SignalCounts();
    m_translator->setCondState3("On");
    EXPECT_EQ(counts.order, (std::vector<char> {'p', 'c'}));
}

// A value whose translator is an ExternalControllerTranslator, the kind an assignment can point
// at. The watch tests use it to bring a missing target to life.
State assignmentTargetValue()
{
    return NormalizedFloatTranslator::createInitialState(0.5f, 0.0f, 0.0f, 1.0f, 0.01f, "%.2f", 0);
}

TEST_F(AssignmentCommon, LateTargetNotifiesOnceWhenItGetsItsState)
{
    // The path is set before the counters are connected, so its own signals are not counted.
    m_translator->setPath("/Engine/Late/Value");
    SignalCounts counts;
    countSignals(m_translator.get(), counts);
    // The look-up itself starts the watch when the target has no State yet. Looking twice must not
    // start two, or the single p, c, m expected below would arrive double.
    EXPECT_EQ(m_translator->getAssignedTranslator(), nullptr);
    EXPECT_EQ(m_translator->getAssignedTranslator(), nullptr) << "a second look-up arms nothing twice";
    EXPECT_TRUE(counts.order.empty());

    Property* target = m_map->getProperty("/Engine/Late/Value");
    target->replace(assignmentTargetValue(), false);
    EXPECT_EQ(counts.order, (std::vector<char> {'p', 'c', 'm'}));
    // The watch ends with the first State. Later values of the target must raise neither the path
    // nor the menu count.
    target->replace(assignmentTargetValue(), false);
    EXPECT_EQ(counts.path, 1);
    EXPECT_EQ(counts.menus, 1);

    ExternalControllerTranslator* assigned = m_translator->getAssignedTranslator();
    ASSERT_NE(assigned, nullptr);
    EXPECT_EQ(assigned, dynamic_cast<ExternalControllerTranslator*>(target->translator()));
    EXPECT_EQ(m_translator->getAssignedProperty(), target);
}

TEST_F(AssignmentCommon, WatchFollowsTheLatestUnsetTarget)
{
    m_translator->setPath("/Engine/Late/First");
    EXPECT_EQ(m_translator->getAssignedTranslator(), nullptr);
    m_translator->setPath("/Engine/Late/Second");
    // The look-up after the second setPath() moves the watch. Without this call, the test would
    // not show that the new target takes the place of the old one.
    EXPECT_EQ(m_translator->getAssignedTranslator(), nullptr);
    SignalCounts counts;
    countSignals(m_translator.get(), counts);
    m_map->getProperty("/Engine/Late/First")->replace(assignmentTargetValue(), false);
    EXPECT_EQ(counts.menus, 0) << "the old target is no longer watched";
    m_map->getProperty("/Engine/Late/Second")->replace(assignmentTargetValue(), false);
    EXPECT_EQ(counts.menus, 1);
}

TEST_F(AssignmentCommon, TargetOfAnotherKindOrNone)
{
    // An empty path names no property at all. The path set below does lead to one, but its
    // translator handles a list of children, so the property is found while the translator stays
    // null.
    EXPECT_EQ(m_translator->getAssignedProperty(), nullptr);
    EXPECT_EQ(m_translator->getAssignedTranslator(), nullptr);
    m_translator->setPath("/Engine/ControlStates/children");
    m_map->getProperty("/Engine/ControlStates/children")->replace(ChildListTranslator::createInitialState(), false);
    EXPECT_NE(m_translator->getAssignedProperty(), nullptr);
    EXPECT_EQ(m_translator->getAssignedTranslator(), nullptr);
}

TEST_F(AssignmentCommon, TranslatorGoneBeforeItsTargetIsHarmless)
{
    m_translator->setPath("/Engine/Late/Orphan");
    EXPECT_EQ(m_translator->getAssignedTranslator(), nullptr);
    // The fixture's own reference has to go first, or it would keep the translator alive and the
    // test would not reach the case it is about.
    m_translator = nullptr;
    m_property->replace(State(), false); // drops the translator and with it the watch
    m_map->getProperty("/Engine/Late/Orphan")->replace(assignmentTargetValue(), false);
    // There is no value left to check: the test passes when the target's change arrives without
    // calling into the translator that is gone.
    SUCCEED();
}

// What a state file or a peer hands over: records and changes of any size
// with bytes that are nowhere NUL. ASan sees any read past the end.
TEST_F(AssignmentCommon, RawRecordsAndChangesOfAnySize)
{
    KindProbe probe(m_property.get());
    // The sizes sit on the edges: 79 and 80 around the record's end, 295 to 297 around the
    // smallest complete record. The 330 bytes leave 34 for a path without any NUL, which a reader
    // must end at the State's size.
    for (int stateSize : {0, 1, 79, 80, 295, 296, 297, 330}) {
        State raw(15, stateSize);
        if (stateSize > 0)
            std::memset(raw.writableData(), 0xff, std::size_t(stateSize));
        for (int code = 1036; code <= 1053; ++code) {
            // The payload sizes lie around what the fields take: 3 and 4 for a number, 24 to 26
            // for a text of 25 bytes.
            for (int payloadSize : {0, 1, 3, 4, 24, 25, 26, 64}) {
                State change(code, payloadSize);
                if (payloadSize > 0)
                    std::memset(change.writableData(), 0xff, std::size_t(payloadSize));
                const State applied = probe.kindModify(raw, change);
                // An incomplete record keeps its size whatever the change. In a complete one, a
                // path change is the only kind that may alter it, so that case is left unchecked.
                if (stateSize < 297 || code != ASSUtils::ChangePath) {
                    EXPECT_EQ(applied.size(), stateSize);
                }
                // The bytes are stored under type 15 whatever type came back, so the property
                // holds an assignment of the bare type while the probe reads it with a record of
                // 80.
                m_property->replace(State(15, applied.size(), applied.data()), false);
                (void)probe.path();
                for (int slot = 0; slot < 4; ++slot) {
                    (void)probe._condName(slot);
                    (void)probe._condState(slot);
                }
                (void)probe.conditionHash();
                (void)probe.show_deckSwitch();
                (void)probe.autoDeckSwitch();
            }
        }
    }
    // The translator of the property reads the last raw value as well.
    m_property->replace(State(15, 3, "abc"), false);
    // Three bytes are far below the 217 of a bare record, so the path reads empty instead of
    // "abc".
    EXPECT_EQ(m_translator->path(), "");
}

/** A fuzz step that sends change code with size bytes of fill, through the map or as a peer's. */
QByteArray assignmentChangeStep(int code, int size, char fill, bool fromPeer)
{
    // A step is four bytes of head and size bytes of fill, which the fuzz test counts on when it
    // cuts the steps into runs. Code 1090 with 25 bytes from a peer starts with 4, 89, 0, 25. The
    // size has a single byte, so it must stay below 256.
    QByteArray step;
    step.append(char(fromPeer ? 4 : 0));
    const int selector = code - 1001;
    step.append(char(selector & 0xff));
    step.append(char(selector >> 8));
    step.append(char(size));
    step.append(QByteArray(size, fill));
    return step;
}

// The translators' fuzz target on the assignment records: every assignment
// change code with payloads of every size, the editor's setters and raw
// values in between; the record keeps its type and nothing reads past an end.
TEST(AssignmentCommonFuzz, AssignmentRecordsTakeAnyChange)
{
    // Malformed steps may raise fatal errors, which must not end the program here. The earlier
    // setting is put back at the end; the loop uses EXPECT, not ASSERT, so a failed check does not
    // return before that.
    const bool previous = Pellor::setFatalErrorsAbort(false);
    for (int type : {15, 16, 17, 18, 19}) {
        for (int size : {0, 1, 3, 4, 24, 25, 40, 200}) {
            for (char fill : {'\0', '\xff', 'A'}) {
                QByteArray steps;
                // Even codes go in as a peer's change and odd ones through the map.
                for (int code = 1038; code <= 1090; code += 1)
                    steps.append(assignmentChangeStep(code, size, fill, code % 2 == 0));
                QByteArray drive(1, char(1));
                drive.append(QByteArray(300, fill));
                const QByteArray head = fuzztargets::translatorSeed(type, QByteArray());
                // Inputs stop after 64 steps: split the codes into runs.
                for (int from = 0; from < steps.size(); from += 40 * (4 + size)) {
                    // The 53 codes make runs of 40 and 13 steps, and cutting at multiples of 4 +
                    // size never splits a step. The literal at the end is in two parts because a
                    // hex escape would swallow the "abcde" behind it, and its length is given
                    // because it contains a zero byte.
                    const QByteArray input = head + drive + steps.mid(from, 40 * (4 + size)) + drive
                        + QByteArray("\x03\x05\x00"
                                     "abcde",
                                     8);
                    const fuzztargets::TranslatorOutcome outcome = fuzztargets::runTranslators(input);
                    // Whatever the steps did, the value must still have the type it was seeded
                    // with.
                    EXPECT_EQ(outcome.value.type(), type) << "size " << size;
                }
            }
        }
    }
    Pellor::setFatalErrorsAbort(previous);
}

} // namespace AssignmentCommonTest_cpp
