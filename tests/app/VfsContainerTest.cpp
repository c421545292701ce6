/*
 * Checks that the container reader gives back the tree and bytes a container was made from, and
 * answers a damaged index with an empty tree. The containers come from two sources:
 * VfsContainerWriter packs a small tree from disk in plain and hidden form, and handMade() lays
 * one out field by field so that a test can break a single number. The reader builds its index
 * while zemVfsFile is constructed; contents are read later, through a proxy that a test looks up
 * by path and opens. The last test compares one file of the built container with its source.
 */
#include "app/vfs/zemVfsFile.h"
#include "app/vfs/zemVfsFileProxy.h"
#include "app/vfs/zemVfsFormat.h"
#include "foundation/base/refptr.h"
#include "tests/common/LogCapture.h"
#include "tools/vfspack/VfsContainerWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace VfsContainerTest_cpp {

// Integers in a container are little-endian whatever the host's byte order, so 1 becomes the bytes
// 01 00 00 00.
QByteArray int32Bytes(qint32 value)
{
    uchar bytes[4];
    qToLittleEndian<qint32>(value, bytes);
    return QByteArray(reinterpret_cast<const char*>(bytes), 4);
}

// Overwrites four bytes in place, so the length and the positions of the other fields stay valid.
// The position must be the start of a whole field inside the bytes.
void patchInt32(QByteArray& bytes, int at, qint32 value)
{
    bytes.replace(at, 4, int32Bytes(value));
}

/** A string field holding the text's bytes (its count need not be the text's length). */
QByteArray stringField(const QByteArray& text)
{
    // The count is in bytes and no terminator follows: "f" takes five bytes, 01 00 00 00 and then
    // the letter.
    return int32Bytes(text.size()) + text;
}

/** A hand-made container: directory "D" (no subdirectories) holding one file, its contents
    last; the positions of its fields let a case break one of them. */
struct HandMade
{
    QByteArray bytes;
    // Fixed, as nothing of variable length comes before it: 4 bytes of "vfsb", 16 zero bytes and 4
    // bytes of "vfsi" make 24. The positions below are filled in by handMade().
    int topCount = 24;
    int subdirectoryOffset = 0;
    int subdirectoryCount = 0;
    int fileOffset = 0;
    int fileCount = 0;
    int fileNameCount = 0;
    int contentOffset = 0;
    int contentSize = 0;
    int contents = 0;
};

// With the default arguments the directory's record starts at 28, its four table fields at 33, 37,
// 41 and 45, the file's record at 49, its content offset and size at 54 and 58, and "hello" at 62,
// for 67 bytes in all. A longer name field moves whatever comes after it, so cases use the
// recorded positions.
HandMade handMade(const QByteArray& fileNameField = stringField("f"), const QByteArray& contents = "hello")
{
    HandMade m;
    m.bytes = QByteArray("vfsb") + QByteArray(16, '\0') + "vfsi" + int32Bytes(1) + stringField("D");
    m.subdirectoryOffset = m.bytes.size();
    m.subdirectoryCount = m.subdirectoryOffset + 4;
    m.fileOffset = m.subdirectoryOffset + 8;
    m.fileCount = m.subdirectoryOffset + 12;
    // The subdirectory offset -1 stands for no table. The file table starts right behind these
    // four integers, hence the size before the append plus 16: 33 + 16 = 49.
    m.bytes += int32Bytes(-1) + int32Bytes(0) + int32Bytes(m.bytes.size() + 16) + int32Bytes(1);
    m.fileNameCount = m.bytes.size();
    m.bytes += fileNameField;
    m.contentOffset = m.bytes.size();
    m.contentSize = m.contentOffset + 4;
    // The contents follow the two integers still to be appended, so they start 8 bytes on: 54 + 8
    // = 62.
    m.contents = m.bytes.size() + 8;
    m.bytes += int32Bytes(m.contents) + int32Bytes(contents.size()) + contents;
    return m;
}

// Reads from the proxy's current position to the end. The seven-byte buffer makes longer files
// take several reads, so the proxy's position has to advance correctly between them: 300 bytes
// come as 42 full reads and one of 6. A failed read ends the loop like the end of the file, and
// shows up as missing bytes in the caller's comparison.
QByteArray readAll(zemVfsFileProxy& proxy)
{
    QByteArray all;
    char buffer[7];
    qint64 n = 0;
    while ((n = proxy.read(buffer, sizeof buffer)) > 0)
        all.append(buffer, int(n));
    return all;
}

/** The names of a tree, depth first, with a file's size: two trees read alike when these agree. */
void describe(const zemVfsFile::zemVfsDirEntry& directory, const QString& path, QStringList& out)
{
    // Subdirectories come before the files of the same directory, both in stored order, so the
    // expected lists depend on the order of the records as well as on the names.
    for (const auto& subdirectory : directory.subdirectories) {
        out << path + subdirectory.name + "/";
        describe(subdirectory, path + subdirectory.name + "/", out);
    }
    for (const auto& file : directory.files)
        out << path + file.name + " " + QString::number(file.contentSize);
}

// Starts with an empty path because the root entry itself adds no line.
QStringList describe(const zemVfsFile& container)
{
    QStringList out;
    describe(container.rootEntry(), QString(), out);
    return out;
}

// Gives each test a temporary folder of its own, removed with the fixture. Containers and proxies
// are locals of the test body, so they are gone before the folder is.
class VfsContainer : public ::testing::Test
{
protected:
    // Replaces a file of the same name, which lets the loops below reuse one name for all their
    // cases. The file is closed on return, so the bytes are on disk before a reader opens the
    // path.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        // Not an ASSERT, since those return without a value and this method returns the path.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    QTemporaryDir m_dir {QDir::tempPath() + "/zorvane-vfs-XXXXXX"};
};

/** The tree of a skin on disk, with binary bytes and a file longer than the key. */
class VfsPackedTree : public VfsContainer
{
protected:
    void SetUp() override
    {
        // The values wrap at 256, and because 7 is odd the first 256 bytes take each value once.
        // Contents that are treated as text or lose their high bit anywhere would not compare
        // equal.
        for (int i = 0; i < 300; ++i)
            m_picture.append(char(i * 7 + 3));
        // A zero near the start catches a reader that takes contents as a zero-terminated string.
        m_picture[5] = '\0';
        m_files = {{"Skins/Default/main.qml", "import QtQuick 2.15\nItem { width: 1440; height: 878 } // long enough"},
                   {"Skins/Default/Images/knob.png", m_picture},
                   {"Skins/Default/Empty.txt", QByteArray()},
                   {"Skins/Other/main.qml", "Item {}\n"},
                   {"Devices/KnownDevices.xml", "<Devices/>\n"}};
        QDir tree(m_dir.filePath("tree"));
        for (const auto& [path, bytes] : m_files) {
            // The file's parent folder has to exist before the file can be opened for writing;
            // mkpath() also makes the folders above it.
            tree.mkpath(QFileInfo(tree.filePath(path)).path());
            QFile file(tree.filePath(path));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        // Two of the trees share the top-level name "Skins" and must end up under one directory.
        // The order of the calls matters too: HiddenReadsFollowTheKeyFromAnyPosition expects
        // "Devices" first and "Skins" second.
        VfsContainerWriter writer;
        ASSERT_TRUE(writer.addTree(tree.filePath("Devices"), "Devices"));
        ASSERT_TRUE(writer.addTree(tree.filePath("Skins/Default"), "Skins/Default"));
        ASSERT_TRUE(writer.addTree(tree.filePath("Skins/Other"), "Skins/Other"));
        m_plainPath = m_dir.filePath("Plain.vfsb");
        m_hiddenPath = m_dir.filePath("Hidden.vfsb");
        // One writer makes both files from the same input, so a difference between them when read
        // can only come from the kind.
        ASSERT_TRUE(writer.write(m_plainPath, VfsContainerWriter::Kind::Plain));
        ASSERT_TRUE(writer.write(m_hiddenPath, VfsContainerWriter::Kind::Hidden));
    }

    QByteArray m_picture;
    std::vector<std::pair<QString, QByteArray>> m_files;
    QString m_plainPath;
    QString m_hiddenPath;
};

// Compares the two trees with a fixed list and not just with each other, so a mistake common to
// both kinds is still noticed.
TEST_F(VfsPackedTree, PlainAndHiddenContainersReadAlike)
{
    zem::refptr<zemVfsFile> plain(new zemVfsFile(m_plainPath));
    zem::refptr<zemVfsFile> hidden(new zemVfsFile(m_hiddenPath));
    EXPECT_FALSE(plain->isHidden());
    EXPECT_TRUE(hidden->isHidden());
    // Several top-level records whose tables lie elsewhere: each is read from behind the last.
    const QStringList tree {"Devices/",
                            "Devices/KnownDevices.xml 11",
                            "Skins/",
                            "Skins/Default/",
                            "Skins/Default/Images/",
                            "Skins/Default/Images/knob.png 300",
                            "Skins/Default/Empty.txt 0",
                            "Skins/Default/main.qml 68",
                            "Skins/Other/",
                            "Skins/Other/main.qml 8"};
    EXPECT_EQ(describe(*plain), tree);
    EXPECT_EQ(describe(*hidden), tree);

    for (const auto& [path, bytes] : m_files) {
        SCOPED_TRACE(path.toStdString());
        // Both containers must return the original bytes, including for the empty file, which has
        // to open and then give no bytes at all.
        for (zemVfsFile* container : {plain.get(), hidden.get()}) {
            std::unique_ptr<zemVfsFileProxy> proxy(container->createFileProxy(path));
            ASSERT_TRUE(proxy);
            ASSERT_TRUE(proxy->open());
            EXPECT_EQ(proxy->size(), bytes.size());
            EXPECT_EQ(readAll(*proxy), bytes);
        }
    }
    // Hidden means hidden: the stored text is not in the file.
    QFile raw(m_hiddenPath);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_FALSE(raw.readAll().contains("import QtQuick"));
}

TEST_F(VfsPackedTree, HiddenReadsFollowTheKeyFromAnyPosition)
{
    zem::refptr<zemVfsFile> hidden(new zemVfsFile(m_hiddenPath));
    // Walks by index to Skins, Default, Images and its first file; the name check that follows
    // stops the test if the order of the records ever changes.
    const auto& entry = hidden->rootEntry().subdirectories.at(1).subdirectories.at(0).subdirectories.at(0).files.at(0);
    ASSERT_EQ(entry.name, "knob.png");
    // The stored byte 40 is the file's byte XOR key position 2 ('l').
    QFile raw(m_hiddenPath);
    // Reads the container directly, past the proxy, to pin the stored form: reader and writer
    // could otherwise share a wrong key position and still agree.
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly) && raw.seek(entry.contentOffset + 40));
    EXPECT_EQ(zemVfsFormat::kContentKey[2], 'l');
    // Worked through: byte 40 of the picture is 40 * 7 + 3 = 283, which wraps to 27, and 27 XOR
    // 'l' (108) is stored as 119. The cast brings the int result of the XOR back to a char for the
    // comparison.
    EXPECT_EQ(char(raw.read(1).at(0) ^ 'l'), m_picture.at(40));

    std::unique_ptr<zemVfsFileProxy> proxy(hidden->createFileProxy("Skins/Default/Images/knob.png"));
    ASSERT_TRUE(proxy && proxy->open());
    struct Case
    {
        qint64 seek;
        qint64 length;
    };
    // Byte 40 uses key position 2, so positions 38 apart share a key byte. The cases start inside
    // a later round of the key (40), cross from one round into the next (37 and 38), begin exactly
    // on a round (76), read the whole file, and ask for 10 bytes where only one is left (299).
    for (const Case& c : {Case {40, 1}, Case {40, 50}, Case {37, 2}, Case {0, 300}, Case {299, 10}, Case {76, 38}}) {
        SCOPED_TRACE(c.seek);
        ASSERT_TRUE(proxy->seek(c.seek));
        EXPECT_EQ(proxy->pos(), c.seek);
        QByteArray buffer(int(c.length), '\0');
        const qint64 n = proxy->read(buffer.data(), c.length);
        ASSERT_EQ(n, std::min<qint64>(c.length, 300 - c.seek));
        EXPECT_EQ(buffer.left(int(n)), m_picture.mid(int(c.seek), int(n)));
    }
}

TEST_F(VfsPackedTree, PositionsStayInsideTheStoredFile)
{
    zem::refptr<zemVfsFile> plain(new zemVfsFile(m_plainPath));
    std::unique_ptr<zemVfsFileProxy> proxy(plain->createFileProxy("Skins/Other/main.qml"));
    ASSERT_TRUE(proxy && proxy->open());
    char buffer[64];
    // A read asking for more than the rest gets the rest, not the neighbour's bytes.
    ASSERT_TRUE(proxy->seek(5));
    EXPECT_EQ(proxy->read(buffer, sizeof buffer), 3);
    EXPECT_EQ(QByteArray(buffer, 3), "{}\n");
    // The file has 8 bytes. Position 8, right behind the last one, is a valid place to stand and
    // reads nothing; 9 and -1 are refused and must leave the position at 8.
    ASSERT_TRUE(proxy->seek(8));
    EXPECT_EQ(proxy->read(buffer, sizeof buffer), 0);
    EXPECT_FALSE(proxy->seek(9));
    EXPECT_FALSE(proxy->seek(-1));
    EXPECT_EQ(proxy->pos(), 8);
    EXPECT_TRUE(proxy->close());
    // Reopening starts again at the first byte.
    ASSERT_TRUE(proxy->open());
    EXPECT_EQ(readAll(*proxy), "Item {}\n");
}

TEST_F(VfsPackedTree, LookupsMatchWholePathsExactly)
{
    zem::refptr<zemVfsFile> plain(new zemVfsFile(m_plainPath));
    EXPECT_EQ(plain->sourceFileName(), m_plainPath);
    ASSERT_TRUE(plain->dirEntry("Skins/Default"));
    // An entry keeps only its own name, not the path it was found by.
    EXPECT_EQ(plain->dirEntry("Skins/Default")->name, "Default");
    // In turn: wrong case, a doubled slash, a leading slash, a trailing slash and an unknown name.
    // The lookup neither tidies a path nor ignores case.
    const QStringList missing {"skins/Default", "Skins//Default", "/Skins", "Skins/Default/", "Skins/Nothing"};
    for (const QString& path : missing)
        EXPECT_FALSE(plain->dirEntry(path)) << path.toStdString();
    // The root holds no files: a bare name is nothing, even one stored in a directory.
    const QStringList noFile {"KnownDevices.xml", "devices/KnownDevices.xml", "Devices/knowndevices.xml", "Devices/",
                              "Skins/Default",    "Nothing/main.qml"};
    for (const QString& path : noFile) {
        // A path that names no file gives a null proxy, so callers have to test the pointer before
        // they open it.
        std::unique_ptr<zemVfsFileProxy> proxy(plain->createFileProxy(path));
        EXPECT_FALSE(proxy) << path.toStdString();
    }
}

TEST_F(VfsContainer, HandMadeRecordsReadAsStored)
{
    // A string field counting three trailing zero bytes ends at the first one.
    zem::refptr<zemVfsFile> zeros(
        new zemVfsFile(write("zeros.vfsb", handMade(stringField(QByteArray("abc\0\0\0", 6))).bytes)));
    ASSERT_EQ(zeros->rootEntry().subdirectories.size(), 1u);
    ASSERT_EQ(zeros->rootEntry().subdirectories[0].files.size(), 1u);
    EXPECT_EQ(zeros->rootEntry().subdirectories[0].files[0].name, "abc");
    std::unique_ptr<zemVfsFileProxy> abc(zeros->createFileProxy("D/abc"));
    ASSERT_TRUE(abc && abc->open());
    EXPECT_EQ(readAll(*abc), "hello");

    struct Case
    {
        const char* name;
        // 0 keeps the offset handMade() wrote; other values replace it.
        qint32 contentOffset;
        qint32 contentSize;
        bool opens;
        QByteArray contents;
    };
    // -1 is accepted in both fields with a meaning of its own: as an offset it stands for the
    // container's first byte, so four bytes from there are "vfsb", and as a size it means empty.
    // Size -2 passes the index, so a proxy is made, and is refused only by open().
    const Case cases[] = {
        {"offset -1 reads from the first byte", -1, 4, true, "vfsb"},
        {"size -1 is an empty file", 0, -1, true, QByteArray()},
        {"size -2 does not open", 0, -2, false, QByteArray()},
        {"size 0", 0, 0, true, QByteArray()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandMade m = handMade();
        if (c.contentOffset != 0)
            patchInt32(m.bytes, m.contentOffset, c.contentOffset);
        patchInt32(m.bytes, m.contentSize, c.contentSize);
        zem::refptr<zemVfsFile> container(new zemVfsFile(write("case.vfsb", m.bytes)));
        std::unique_ptr<zemVfsFileProxy> proxy(container->createFileProxy("D/f"));
        ASSERT_TRUE(proxy);
        ASSERT_EQ(proxy->open(), c.opens);
        if (c.opens) {
            EXPECT_EQ(readAll(*proxy), c.contents);
        }
    }

    // No file table means no files, whatever the count says.
    HandMade noTable = handMade();
    // Subdirectories are treated more strictly: a count of 2 beside the offset -1 is one of the
    // refused cases in DamagedIndexIsRefusedWithOneLine.
    patchInt32(noTable.bytes, noTable.fileOffset, -1);
    patchInt32(noTable.bytes, noTable.fileCount, 3);
    zem::refptr<zemVfsFile> container(new zemVfsFile(write("notable.vfsb", noTable.bytes)));
    ASSERT_EQ(container->rootEntry().subdirectories.size(), 1u);
    EXPECT_TRUE(container->rootEntry().subdirectories[0].files.empty());
}

TEST_F(VfsContainer, WrongIndexMagicLeavesAnEmptyTree)
{
    HandMade m = handMade();
    // Bytes 20 to 23 hold the index mark. The replacement has the same length, so the rest of the
    // container stays valid and the mark alone causes the refusal.
    m.bytes.replace(20, 4, "vfsj");
    const QString path = write("magic.vfsb", m.bytes);
    LogCapture log;
    zem::refptr<zemVfsFile> container(new zemVfsFile(path));
    EXPECT_TRUE(container->rootEntry().subdirectories.empty());
    // Compares the whole list, so a second message fails as well. The text includes the reader's
    // function signature and changes if that method is renamed.
    EXPECT_EQ(log.messages(),
              QStringList {"void zemVfsFile::buildIndex() Found corrupt vfsb, index hdr was not vfsi! File \"" + path
                           + "\" will not be used"});
}

TEST_F(VfsContainer, DamagedIndexIsRefusedWithOneLine)
{
    struct Case
    {
        const char* name;
        std::function<void(HandMade&)> damage;
    };
    // Each case breaks one thing in an otherwise valid container. Some need a second field to take
    // effect: a subdirectory offset is paired with a count of 1 so that there is a table to read.
    // The content sizes probe both sides of the limit: 6 is one byte more than "hello" has, and
    // 0x7fffffff added to the offset 62 no longer fits in 32 bits.
    const Case cases[] = {
        {"header cut", [](HandMade& m) { m.bytes.truncate(12); }},
        {"top-level count cut", [](HandMade& m) { m.bytes.truncate(26); }},
        {"negative top-level count", [](HandMade& m) { patchInt32(m.bytes, m.topCount, -1); }},
        {"top-level count beyond the file", [](HandMade& m) { patchInt32(m.bytes, m.topCount, 1000000000); }},
        {"second top-level record missing", [](HandMade& m) { patchInt32(m.bytes, m.topCount, 2); }},
        {"name count beyond the file", [](HandMade& m) { patchInt32(m.bytes, m.fileNameCount, 100000); }},
        {"negative name count", [](HandMade& m) { patchInt32(m.bytes, m.fileNameCount, -4); }},
        {"subdirectory table beyond the file",
         [](HandMade& m) {
             patchInt32(m.bytes, m.subdirectoryOffset, m.bytes.size() + 10);
             patchInt32(m.bytes, m.subdirectoryCount, 1);
         }},
        {"subdirectory table inside the header",
         [](HandMade& m) {
             // Inside the file but before the index, so a check against the file's size alone
             // would let it through.
             patchInt32(m.bytes, m.subdirectoryOffset, 4);
             patchInt32(m.bytes, m.subdirectoryCount, 1);
         }},
        {"negative subdirectory offset",
         [](HandMade& m) {
             // -8 and not -1, because -1 is the valid mark for no table.
             patchInt32(m.bytes, m.subdirectoryOffset, -8);
             patchInt32(m.bytes, m.subdirectoryCount, 1);
         }},
        {"negative subdirectory count",
         [](HandMade& m) {
             // 28 is a place where a record really starts, which leaves the negative count as the
             // only fault.
             patchInt32(m.bytes, m.subdirectoryOffset, 28);
             patchInt32(m.bytes, m.subdirectoryCount, -1);
         }},
        {"subdirectory count without a table", [](HandMade& m) { patchInt32(m.bytes, m.subdirectoryCount, 2); }},
        {"a directory that holds itself",
         [](HandMade& m) {
             // 28 is the start of this directory's own record, right behind the top-level count at
             // 24. Following it without a check would descend for ever.
             patchInt32(m.bytes, m.subdirectoryOffset, 28);
             patchInt32(m.bytes, m.subdirectoryCount, 1);
         }},
        {"file table beyond the file", [](HandMade& m) { patchInt32(m.bytes, m.fileOffset, m.bytes.size() + 1); }},
        {"negative file table offset", [](HandMade& m) { patchInt32(m.bytes, m.fileOffset, -2); }},
        {"negative file count", [](HandMade& m) { patchInt32(m.bytes, m.fileCount, -1); }},
        {"file count beyond the file", [](HandMade& m) { patchInt32(m.bytes, m.fileCount, 0x7fffffff); }},
        {"content offset beyond the file",
         [](HandMade& m) { patchInt32(m.bytes, m.contentOffset, m.bytes.size() + 1); }},
        {"content running past the end", [](HandMade& m) { patchInt32(m.bytes, m.contentSize, 6); }},
        {"content size beyond any file", [](HandMade& m) { patchInt32(m.bytes, m.contentSize, 0x7fffffff); }},
        {"negative content offset", [](HandMade& m) { patchInt32(m.bytes, m.contentOffset, -3); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandMade m = handMade();
        c.damage(m);
        const QString path = write("damaged.vfsb", m.bytes);
        // Capturing starts after the damaged file is written, so the one expected line belongs to
        // the reader.
        LogCapture log;
        zem::refptr<zemVfsFile> container(new zemVfsFile(path));
        EXPECT_TRUE(container->rootEntry().subdirectories.empty());
        ASSERT_EQ(log.messages().size(), 1);
        EXPECT_TRUE(log.messages().at(0).endsWith("File \"" + path + "\" will not be used"))
            << log.messages().at(0).toStdString();
    }
}

// Goes through each length from the empty file to one byte short. Even the longest cut must be
// noticed from the index, as it only takes the final byte of the last file's contents.
TEST_F(VfsPackedTree, EveryCutOfAContainerIsRefused)
{
    QFile file(m_hiddenPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    for (int length = 0; length < whole.size(); ++length) {
        SCOPED_TRACE(length);
        const QString path = write("cut.vfsb", whole.left(length));
        LogCapture log;
        zem::refptr<zemVfsFile> container(new zemVfsFile(path));
        EXPECT_TRUE(container->rootEntry().subdirectories.empty());
        EXPECT_EQ(log.messages().size(), 1);
    }
}

TEST_F(VfsPackedTree, ContainerCutAfterReadingDoesNotOpenPastItsEnd)
{
    zem::refptr<zemVfsFile> plain(new zemVfsFile(m_plainPath));
    std::unique_ptr<zemVfsFileProxy> proxy(plain->createFileProxy("Skins/Other/main.qml"));
    ASSERT_TRUE(proxy);
    QFile file(m_plainPath);
    // The index was read before the cut, so proxies are still handed out from the tree in memory.
    // It is open() that has to compare a file's range with the container's present size.
    ASSERT_TRUE(file.resize(file.size() - 1));
    std::unique_ptr<zemVfsFileProxy> last(plain->createFileProxy("Devices/KnownDevices.xml"));
    ASSERT_TRUE(last);
    // Contents are stored in breadth-first order of their directories: the deepest file is last.
    std::unique_ptr<zemVfsFileProxy> deepest(plain->createFileProxy("Skins/Default/Images/knob.png"));
    ASSERT_TRUE(deepest);
    EXPECT_FALSE(deepest->open());
    // This file's contents end before the missing byte, so the cut must not affect it.
    EXPECT_TRUE(last->open());
}

TEST(VfsBuildContainer, HoldsTheKnownDeviceListAsInTheSources)
{
    // The path is relative to the test program, so the container has to be built into the
    // neighbouring share folder before this test runs.
    const QString path = QCoreApplication::applicationDirPath() + "/../share/zorvane/Content/Zorvane.vfsb";
    QFile raw(path);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly)) << path.toStdString();
    EXPECT_EQ(raw.read(4), "vfsb");
    // Whoever runs the test has to set this variable to the top of the source tree.
    QFile source(qEnvironmentVariable("ZORVANE_SOURCE_DIR") + "/resources/Devices/KnownDevices.xml");
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));

    zem::refptr<zemVfsFile> container(new zemVfsFile(path));
    std::unique_ptr<zemVfsFileProxy> proxy(container->createFileProxy("Devices/KnownDevices.xml"));
    ASSERT_TRUE(proxy && proxy->open());
    // Compared byte for byte, so a container packed from an older device list fails here.
    EXPECT_EQ(readAll(*proxy), source.readAll());
}

} // namespace VfsContainerTest_cpp
