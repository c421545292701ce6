// The texts songs share while a list is read: a repeated tag is one copy however many songs and
// pages hold it, a field's texts are not confused with another's, and a tag whose first songs
// all differ is still shared once its texts repeat.
#include "library/items/SharedTexts.h"
#include "library/providers/DBDataProvider.h"
#include "tests/library/support/LibraryDatabaseRig.h"

#include <gtest/gtest.h>

namespace SharedTextsTest_cpp {

using namespace librarytest;

bool sameCopy(const QString& a, const QString& b)
{
    return a.constData() == b.constData();
}

TEST(SharedTexts, GivesOneCopyPerFieldAndText)
{
    SharedTexts texts;
    const QString house = texts.fromAscii(Song::Genre, QLatin1String("House"));
    EXPECT_EQ(house, QStringLiteral("House"));
    EXPECT_TRUE(sameCopy(house, texts.fromAscii(Song::Genre, QLatin1String("House"))));
    EXPECT_FALSE(sameCopy(house, texts.fromAscii(Song::Artist, QLatin1String("House"))))
        << "another field's text of the same bytes";
    EXPECT_EQ(texts.fromAscii(Song::Genre, QLatin1String("Houses")), QStringLiteral("Houses"));
    const QByteArray longAlbum(200, 'a');
    EXPECT_TRUE(sameCopy(texts.fromAscii(Song::Album, QLatin1String(longAlbum)),
                         texts.fromAscii(Song::Album, QLatin1String(longAlbum))));
    const QString accented = texts.fromUtf16(Song::Artist, u"Sänger");
    EXPECT_EQ(accented, QStringLiteral("Sänger"));
    EXPECT_TRUE(sameCopy(accented, texts.fromUtf16(Song::Artist, u"Sänger")));
    EXPECT_TRUE(sameCopy(texts.fromUtf16(Song::Genre, u"House"), house)) << "ASCII read as UTF-16";
    EXPECT_TRUE(texts.fromAscii(Song::Title, QLatin1String("Intro")).isNull()) << "titles are a song's own";

    // Many texts, the table growing under them: each is still found as the copy first given.
    QVector<QString> first;
    for (int n = 0; n < 5000; ++n)
        first.append(texts.fromAscii(Song::Artist, QLatin1String(QByteArray("Artist ") + QByteArray::number(n))));
    for (int n = 0; n < 5000; ++n) {
        const QString again =
            texts.fromAscii(Song::Artist, QLatin1String(QByteArray("Artist ") + QByteArray::number(n)));
        ASSERT_EQ(again, QStringLiteral("Artist %1").arg(n));
        ASSERT_TRUE(sameCopy(again, first[n])) << n;
    }
    EXPECT_TRUE(sameCopy(house, texts.fromAscii(Song::Genre, QLatin1String("House"))));
}

TEST(SharedTexts, ASongsRepeatingTagsTakeTheTablesCopies)
{
    SharedTexts texts;
    Song a(QLatin1String(FS_DATA_PROVIDER_TYPE), QStringLiteral("/music/a.mp3"));
    Song b(QLatin1String(FS_DATA_PROVIDER_TYPE), QStringLiteral("/music/b.mp3"));
    for (Song* song : {&a, &b}) {
        // Texts of their own, as a tag reader makes them.
        song->setTitle(QString::fromUtf8("Same title"));
        song->setArtist(QString::fromUtf8("Sänger"));
        song->setBpm(QString::number(128));
        texts.share(*song);
    }
    EXPECT_TRUE(sameCopy(a.artist(), b.artist()));
    EXPECT_TRUE(sameCopy(a.bpm(), b.bpm()));
    EXPECT_EQ(b.artist(), QStringLiteral("Sänger"));
    EXPECT_FALSE(sameCopy(a.title(), b.title())) << "titles are a song's own";
}

class SharedTextsOfALibrary : public ::testing::Test
{
protected:
    static constexpr int kSongs = 1200;

    void SetUp() override
    {
        root = library.rootFolder();
        ASSERT_TRUE(root);
        songs = makeSongs(kSongs);
        for (int n = 0; n < kSongs; ++n) {
            songs[n]->setArtist(QStringLiteral("Artist %1").arg(n / 100));
            songs[n]->setGenre(QStringLiteral("House"));
            // All different in the first 400 songs, the same 400 again after them.
            songs[n]->setBpm(QString::number(100 + n % 400));
        }
        rig.store(root, songs);
        rig.readIds(songs);
    }

    LibraryDatabaseRig rig;
    DBDataProvider library {*rig.controller};
    FolderPtr root;
    SongsVector songs;
};

TEST_F(SharedTextsOfALibrary, PagesReadThroughOneTableHoldOneCopyOfEachRepeatedTag)
{
    const auto texts = QSharedPointer<SharedTexts>::create();
    library.shareTexts(texts);
    SongsVector first;
    SongsVector second;
    ASSERT_TRUE(library.songsInBlocks(first, SongPtr(), 700, 64));
    ASSERT_TRUE(library.songsInBlocks(second, first.last(), kSongs, 64));
    ASSERT_EQ(first.size() + second.size(), kSongs);
    const SongsVector read = first + second;
    for (int n = 0; n < kSongs; ++n) {
        ASSERT_EQ(read[n]->title(), songs[n]->title());
        ASSERT_EQ(read[n]->artist(), songs[n]->artist());
        ASSERT_EQ(read[n]->bpm(), songs[n]->bpm());
    }
    const SongPtr& last = read.last();
    EXPECT_TRUE(sameCopy(read[0]->genre(), last->genre())) << "the genre of the first page and the last song";
    EXPECT_TRUE(sameCopy(read[1100]->artist(), last->artist()));
    EXPECT_TRUE(sameCopy(read[0]->provider(), last->provider()));
    // Their first 400 songs each had their own tempo: read again later, they are shared.
    EXPECT_TRUE(sameCopy(read[1150]->bpm(), read[750]->bpm()));
    EXPECT_TRUE(sameCopy(read[800]->bpm(), read[400]->bpm()));
}

TEST_F(SharedTextsOfALibrary, ReadsWithoutATableShareWithinTheirOwnRead)
{
    SongsVector page;
    ASSERT_TRUE(library.songsInBlocks(page, SongPtr(), kSongs, 64));
    ASSERT_EQ(page.size(), kSongs);
    EXPECT_TRUE(sameCopy(page[0]->genre(), page.last()->genre()));
    EXPECT_EQ(page[1100]->bpm(), QStringLiteral("400"));
}

} // namespace SharedTextsTest_cpp
