// The track metadata record and the singleton holder.
#include "audiofiles/metadata/Metadata.h"
#include "audiofiles/sidefiles/PeakFileManagerImp.h"
#include "foundation/base/PellorSingleton.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace MetadataRecordTest_cpp {

// Every field is set to its own index as text, so reading through a named constant reveals that
// constant's position: MetaBpm must find "4". The positions matter beyond this class, because side
// files store the first thirteen fields in exactly this order, without names.
TEST(MetadataRecord, FieldsAreAddressedByTheirPosition)
{
    Metadata m;
    for (int i = 0; i < MetaFieldCount; ++i)
        m[EMetaData(i)] = juce::String(i);
    EXPECT_EQ(m[MetaArtist], "0");
    EXPECT_EQ(m[MetaBpm], "4");
    EXPECT_EQ(m[MetaDuration], "7");
    EXPECT_EQ(m[MetaPublisher], "12");
    EXPECT_EQ(m[MetaFile], "13");
}

TEST(MetadataRecord, CopiesCarryEveryFieldAndThePlayedFlag)
{
    Metadata source;
    source[MetaTitle] = "T";
    source[MetaFile] = "/a.mp3";
    source.setPlayed(true);
    Metadata copy(source);
    Metadata assigned;
    assigned = source;
    EXPECT_EQ(copy, source);
    EXPECT_EQ(assigned, source);
    // The flag is no text field, so it is checked by itself as well as through the comparison.
    EXPECT_TRUE(assigned.isPlayed());
    // Only the flag differs now. Inequality shows that the comparison includes it and that the
    // assigned record has a flag of its own: a shared one would have changed in source too.
    assigned.setPlayed(false);
    EXPECT_NE(assigned, source);
}

TEST(MetadataRecord, DefaultEqualsAnEmptySideFileSection)
{
    juce::TemporaryFile dir;
    ASSERT_TRUE(dir.getFile().createDirectory());
    const juce::File audio = dir.getFile().getChildFile("t.mp3");
    juce::MemoryOutputStream bytes;
    bytes.writeInt(11);
    bytes.writeByte(1);
    // Each zero byte is one empty string, since JUCE ends a string with a zero. Thirteen of them
    // fill every field that version 11 stores.
    for (int i = 0; i < 13; ++i)
        bytes.writeByte(0);
    ASSERT_TRUE(
        juce::File(PeakFileManagerImp::getPeakFileName(audio)).replaceWithData(bytes.getData(), bytes.getDataSize()));
    PeakFileManagerImp manager;
    Metadata read;
    // Set beforehand so that the comparison with a fresh record also proves that reading clears
    // the flag.
    read.setPlayed(true);
    EXPECT_EQ(manager.readMetadata(audio, read, false), 11);
    EXPECT_EQ(read, Metadata());
    dir.getFile().deleteRecursively();
}

struct Held
{
    explicit Held(int v)
        : value(v)
    {
    }
    int value;
};

// A holder is never instantiated until its first create, once per process: the test runs
// in a fresh process of its own, whatever ran before it (or how often it is repeated).
TEST(PellorSingleton, HoldsOneInstanceUntilDestroyed)
{
    // The threadsafe style runs the test binary again for the child instead of only forking, so
    // the holder's static members start untouched there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            using Holder = Pellor::Singleton<Held>;
            std::string wrong;
            const auto check = [&wrong](bool holds, const char* what) {
                // Failures are gathered as text because a failed EXPECT in the child would not
                // count in the parent, which sees just the exit code and stderr.
                if (!holds)
                    wrong += std::string(" ") + what + ";";
            };
            check(Holder::theInstance_ == nullptr, "an instance before create");
            check(!Holder::alreadyInstanciated_, "instantiated before create");
            Held* held = Holder::create(42);
            check(held != nullptr && Holder::theInstance_ == held, "create did not keep its instance");
            check(Holder::create(7) == held, "a second create replaced the instance");
            check(held != nullptr && held->value == 42, "the instance lost its argument");
            Holder::destroy();
            check(Holder::theInstance_ == nullptr, "an instance after destroy");
            check(Holder::alreadyInstanciated_, "destroy reset the instantiated flag");
            std::fprintf(stderr, "wrong:%s\n", wrong.empty() ? " nothing" : wrong.c_str());
            std::_Exit(wrong.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "wrong: nothing");
}

} // namespace MetadataRecordTest_cpp
