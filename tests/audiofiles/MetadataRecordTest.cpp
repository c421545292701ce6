// The track metadata record and the singleton holder.
#include "audiofiles/metadata/Metadata.h"
#include "audiofiles/sidefiles/PeakFileManagerImp.h"
#include "foundation/base/PellorSingleton.h"

#include <gtest/gtest.h>

namespace {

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
    EXPECT_TRUE(assigned.isPlayed());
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
    for (int i = 0; i < 13; ++i)
        bytes.writeByte(0);
    ASSERT_TRUE(juce::File(PeakFileManagerImp::getPeakFileName(audio)).replaceWithData(bytes.getData(), bytes.getDataSize()));
    PeakFileManagerImp manager;
    Metadata read;
    read.setPlayed(true);
    EXPECT_EQ(manager.readMetadata(audio, read, false), 11);
    EXPECT_EQ(read, Metadata());
    dir.getFile().deleteRecursively();
}

struct Held
{
    explicit Held(int v) : value(v) {}
    int value;
};

TEST(PellorSingleton, HoldsOneInstanceUntilDestroyed)
{
    using Holder = Pellor::Singleton<Held>;
    EXPECT_EQ(Holder::theInstance_, nullptr);
    EXPECT_FALSE(Holder::alreadyInstanciated_);
    Held* held = Holder::create(42);
    EXPECT_EQ(Holder::theInstance_, held);
    EXPECT_EQ(Holder::create(7), held) << "a second create keeps the instance";
    EXPECT_EQ(held->value, 42);
    Holder::destroy();
    EXPECT_EQ(Holder::theInstance_, nullptr);
    EXPECT_TRUE(Holder::alreadyInstanciated_);
}

} // namespace
