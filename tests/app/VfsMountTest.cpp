// The virtual file system mount: containers written by our packer, merged and read
// through Qt's own file classes under "vfs:" names, watched folders, QML loading a skin
// from a container, the build's content container, and readers on several threads
// while containers are merged.
#include "app/vfs/zemVfs.h"
#include "app/vfs/zemVfsFileEngineHandler.h"
#include "app/vfs/zemVfsFileProxy.h"
#include "tests/common/GuiTestMain.h"
#include "tests/common/ProcessEventsUntil.h"
#include "tests/common/LogCapture.h"
#include "tools/vfspack/VfsContainerWriter.h"

#include <QBuffer>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace VfsMountTest_cpp {

using Kind = VfsContainerWriter::Kind;

// The path is only pointed to, so it has to outlive the struct; the trees and lists in these tests
// pass string literals. The contents are a QByteArray and carry their own bytes.
struct StoredFile
{
    const char* path;
    QByteArray contents;
};

/** A folder of its own below the build's test folder. */
class Scratch
{
public:
    // QTemporaryDir swaps the XXXXXX for a random part, so each instance gets a new folder, and
    // removes it with its contents when destroyed. root() is static, so calling it before m_dir
    // exists is fine.
    Scratch()
        : m_dir(root() + QStringLiteral("/VfsMountTest-XXXXXX"))
    {
    }
    // Only builds the name: nothing is created or checked, so tests also use it for files that
    // must be missing. Without a name it gives the folder itself.
    QString path(const QString& name = QString()) const
    {
        return name.isEmpty() ? m_dir.path() : m_dir.path() + QLatin1Char('/') + name;
    }
    /** Writes a container of the given files at name (folders made as needed). */
    QString container(const QString& name, const std::vector<StoredFile>& files, Kind kind = Kind::Plain) const
    {
        VfsContainerWriter writer;
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and do not
        // compile in a function that returns one. A failed write is therefore reported, but the
        // path is still returned.
        for (const StoredFile& f : files)
            EXPECT_TRUE(writer.addFile(QString::fromUtf8(f.path), f.contents)) << f.path;
        const QString target = path(name);
        // Creates the folders above the container, so "content/sub/c.vfsb" needs no preparation by
        // the test.
        QDir().mkpath(QFileInfo(target).path());
        EXPECT_TRUE(writer.write(target, kind)) << qPrintable(target);
        return target;
    }
    // Unlike container(), this makes no folders, so the name has to lie in one that exists. The
    // file is closed when f goes out of scope, so the bytes are written out by the time a caller
    // uses the returned path.
    QString plainFile(const QString& name, const QByteArray& bytes) const
    {
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }

private:
    static QString root()
    {
        const QString configured = qEnvironmentVariable("ZORVANE_TEST_TMP");
        const QString folder = configured.isEmpty() ? QDir::tempPath() : configured;
        // QTemporaryDir does not create missing parent folders, so the configured one has to exist
        // before m_dir is built.
        QDir().mkpath(folder);
        return folder;
    }
    QTemporaryDir m_dir;
};

QByteArray readAll(const QString& name)
{
    QFile f(name);
    // The marker keeps a file that can't be opened apart from an empty one, which would also read
    // as an empty array.
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<not opened>");
    return f.readAll();
}

QByteArray pngBytes(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    // A new QImage has uninitialised pixels, so it is filled before saving. The tests look at the
    // size only, not at the colour.
    image.fill(QColor(200, 40, 10));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

using testsupport::processEventsUntil;

// The two differ in text and in length (10 and 18 bytes), so a single read shows which container's
// main.qml was served.
const QByteArray kMainA = "main of A\n";
const QByteArray kMainB = "main of B, longer\n";

/** A mount with its handler registered; the containers are the test's to load. */
class VfsMount : public ::testing::Test
{
protected:
    // The order counts: the listing tests expect Skins before Devices and main.qml before
    // Sibling.qml, as they are added here.
    std::vector<StoredFile> treeA() const
    {
        return {{"Skins/Default/main.qml", kMainA},
                {"Skins/Default/Sibling.qml", "sibling"},
                {"Devices/Known.xml", "<devices/>"}};
    }
    // Shares only main.qml with treeA. "SKINS" and "skins" also differ within this one tree, and
    // still have to end up as one directory.
    std::vector<StoredFile> treeB() const
    {
        // Another letter case for the same directories: merged into the first one's.
        return {{"SKINS/default/main.qml", kMainB},
                {"SKINS/default/extra.txt", "extra"},
                {"skins/Other/readme.txt", "other"}};
    }

    // Members are destroyed in reverse order: first the handler, then this reference to the mount,
    // then the folder with the container files. The handler is built from m_vfs, so it has to stay
    // declared after it. gtest makes a new fixture for each test, so each one starts with an empty
    // mount.
    Scratch m_scratch;
    zem::refptr<zemVfs> m_vfs {new zemVfs};
    zemVfsFileEngineHandler m_handler {m_vfs};
};

// ---------------------------------------------------------------------------------------
// Names, letter case and what Qt's file classes see

TEST_F(VfsMount, NamesInEitherFormAndAnyLetterCaseOpenTheStoredFile)
{
    ASSERT_TRUE(m_vfs->loadVfsFile(m_scratch.container("a.vfsb", treeA()).toUtf8()));
    // The last name has a "." part and a doubled slash. Both are accepted for "vfs:" names, though
    // the mount's own entryType finds nothing for a path with a doubled slash.
    for (const char* name :
         {"vfs:/Skins/Default/main.qml", "/vfs:/Skins/Default/main.qml", "/vfs:/skins/DEFAULT/MAIN.QML",
          "vfs:/SKINS/default/Main.Qml", "vfs:/Skins/./Default//main.qml"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(readAll(QString::fromLatin1(name)), kMainA);
    }
}

TEST_F(VfsMount, UpperCasePrefixIsLeftToQtsOwnEngines)
{
    ASSERT_TRUE(m_vfs->loadVfsFile(m_scratch.container("a.vfsb", treeA()).toUtf8()));
    for (const char* name : {"VFS:/Skins/Default/main.qml", "/VFS:/Skins/Default/main.qml", "Vfs:/Skins"}) {
        SCOPED_TRACE(name);
        // create() hands over a new engine, which the caller owns, or null to decline the name.
        // After null, Qt goes on to its own engines, and they find no such file here.
        std::unique_ptr<QAbstractFileEngine> engine(m_handler.create(QString::fromLatin1(name)));
        EXPECT_EQ(engine, nullptr);
        EXPECT_FALSE(QFileInfo::exists(QString::fromLatin1(name)));
        EXPECT_EQ(readAll(QString::fromLatin1(name)), QByteArray("<not opened>"));
    }
    // Other names are not touched at all.
    std::unique_ptr<QAbstractFileEngine> local(m_handler.create(m_scratch.path()));
    EXPECT_EQ(local, nullptr);
    EXPECT_TRUE(QFileInfo(m_scratch.path()).isDir());
}

TEST_F(VfsMount, FileInfoReportsTypesExistenceAndNames)
{
    ASSERT_TRUE(m_vfs->loadVfsFile(m_scratch.container("a.vfsb", treeA()).toUtf8()));
    struct Case
    {
        const char* name;
        bool exists, isDir, isFile;
    };
    // A directory is found with or without a trailing slash, and the bare prefix is the top
    // directory in both name forms. A path that leads nowhere is neither file nor directory.
    const Case cases[] = {
        {"vfs:/", true, true, false},
        {"/vfs:/", true, true, false},
        {"vfs:/Skins", true, true, false},
        {"vfs:/skins/default/", true, true, false},
        {"vfs:/Skins/Default/main.qml", true, false, true},
        {"vfs:/Skins/Default/nothing.qml", false, false, false},
        {"vfs:/Nothing", false, false, false},
        {"vfs:/Nothing/main.qml", false, false, false},
        // A file is no directory to look into.
        {"vfs:/Skins/Default/main.qml/x", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QFileInfo info(QString::fromLatin1(c.name));
        EXPECT_EQ(info.exists(), c.exists);
        EXPECT_EQ(info.isDir(), c.isDir);
        EXPECT_EQ(info.isFile(), c.isFile);
        EXPECT_FALSE(info.isSymLink());
        EXPECT_FALSE(info.isWritable());
    }

    // The names the engine reports (QFileInfo::path and fileName cut the given name itself).
    std::unique_ptr<QAbstractFileEngine> engine(m_handler.create(QStringLiteral("/vfs:/Skins/Default/main.qml")));
    // Must stop the test on null, since the next lines call into the engine.
    ASSERT_NE(engine, nullptr);
    // The leading "/" of the given name is dropped, and the directory part keeps its closing
    // slash. Code that joins paths to it must not expect the form without the slash.
    EXPECT_EQ(engine->fileName(QAbstractFileEngine::PathName), QStringLiteral("vfs:/Skins/Default/"));
    EXPECT_EQ(engine->fileName(QAbstractFileEngine::BaseName), QStringLiteral("main.qml"));
    EXPECT_EQ(engine->fileName(QAbstractFileEngine::DefaultName), QStringLiteral("vfs:/Skins/Default/main.qml"));
    EXPECT_EQ(engine->fileName(QAbstractFileEngine::LinkName), QString());
    engine.reset(m_handler.create(QStringLiteral("vfs:/Skins")));
    EXPECT_EQ(engine->fileName(QAbstractFileEngine::PathName), QStringLiteral("vfs:/"));
    EXPECT_EQ(engine->fileName(QAbstractFileEngine::BaseName), QStringLiteral("Skins"));

    const QFileInfo main(QStringLiteral("/vfs:/Skins/Default/main.qml"));
    // The absolute names come from the engine, hence the closing slash and the missing leading
    // "/", although the QFileInfo was made from the "/vfs:" form.
    EXPECT_EQ(main.absolutePath(), QStringLiteral("vfs:/Skins/Default/"));
    EXPECT_EQ(main.absoluteFilePath(), QStringLiteral("vfs:/Skins/Default/main.qml"));
    EXPECT_EQ(main.canonicalFilePath(), QStringLiteral("vfs:/Skins/Default/main.qml"));
    EXPECT_EQ(main.fileName(), QStringLiteral("main.qml"));
    // No modification time is reported for stored files, so a comparison of dates has nothing to
    // go by.
    EXPECT_FALSE(main.lastModified().isValid());
}

TEST_F(VfsMount, SizeIsTheStoredSizeBeforeAndAfterOpening)
{
    ASSERT_TRUE(m_vfs->loadVfsFile(m_scratch.container("a.vfsb", treeA()).toUtf8()));
    const QString name = QStringLiteral("vfs:/Skins/Default/main.qml");
    // Qt's QML loader reads a source file only as far as QFileInfo's size says.
    EXPECT_EQ(QFileInfo(name).size(), kMainA.size());
    // Directories and missing files both give 0, so the size alone does not tell whether a file
    // exists.
    EXPECT_EQ(QFileInfo(QStringLiteral("vfs:/Skins/Default")).size(), 0);
    EXPECT_EQ(QFileInfo(QStringLiteral("vfs:/Skins/Default/nothing.qml")).size(), 0);
    QFile file(name);
    EXPECT_EQ(file.size(), kMainA.size());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.size(), kMainA.size());
    // kMainA has 10 bytes. From position 5 a read of 100 returns just the remaining five, "of
    // A\n", and leaves the file at its end.
    ASSERT_TRUE(file.seek(5));
    EXPECT_EQ(file.read(100), kMainA.mid(5));
    EXPECT_TRUE(file.atEnd());
    // Closing keeps what the engine found; it opens again from the start.
    file.close();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The newline is the last byte of kMainA, so one line is the whole file. This shows that the
    // position left at the end before closing was not kept.
    EXPECT_EQ(file.readLine(), kMainA);
}

TEST_F(VfsMount, NothingCanBeWrittenRenamedRemovedOrCreated)
{
    ASSERT_TRUE(m_vfs->loadVfsFile(m_scratch.container("a.vfsb", treeA()).toUtf8()));
    const QString name = QStringLiteral("vfs:/Skins/Default/main.qml");
    // ReadWrite is refused as well, although it includes reading: any mode that asks for writing
    // fails to open.
    const QIODevice::OpenMode modes[] = {QIODevice::ReadWrite, QIODevice::WriteOnly, QIODevice::Append,
                                         QIODevice::WriteOnly | QIODevice::Truncate};
    for (QIODevice::OpenMode mode : modes) {
        SCOPED_TRACE(int(mode));
        QFile file(name);
        EXPECT_FALSE(file.open(mode));
    }
    QFile file(name);
    EXPECT_FALSE(file.remove());
    // When a plain rename fails, QFile::rename tries to copy the contents to the new name, so
    // opening the target for writing has to fail too. The later check that moved.qml does not
    // exist covers this.
    EXPECT_FALSE(file.rename(QStringLiteral("vfs:/Skins/Default/moved.qml")));
    EXPECT_FALSE(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_FALSE(QDir(QStringLiteral("vfs:/Skins")).mkdir(QStringLiteral("New")));
    EXPECT_FALSE(QDir(QStringLiteral("vfs:/Skins")).rmdir(QStringLiteral("Default")));
    EXPECT_FALSE(QFile::exists(QStringLiteral("vfs:/Skins/Default/moved.qml")));
    EXPECT_EQ(readAll(name), kMainA);
}

// ---------------------------------------------------------------------------------------
// Merging

TEST_F(VfsMount, TwoContainersMergeAndTheFirstLoadedWins)
{
    const QString a = m_scratch.container("a.vfsb", treeA());
    // The second container is of the other kind, so the merge also runs across Plain and Hidden.
    const QString b = m_scratch.container("b.vfsb", treeB(), Kind::Hidden);
    ASSERT_TRUE(m_vfs->loadVfsFile(a.toUtf8()));
    ASSERT_TRUE(m_vfs->loadVfsFile(b.toUtf8()));
    // Both containers hold this name; lookup gives the entry merged first, while the listing below
    // still shows both.
    EXPECT_EQ(readAll(QStringLiteral("vfs:/Skins/Default/main.qml")), kMainA);
    EXPECT_EQ(readAll(QStringLiteral("vfs:/skins/default/extra.txt")), QByteArray("extra"));
    EXPECT_EQ(readAll(QStringLiteral("vfs:/Skins/Other/readme.txt")), QByteArray("other"));

    // Directories keep the letter case they first came in; the files of both stand side
    // by side in merging order, a name held by both twice.
    EXPECT_EQ(QDir(QStringLiteral("vfs:/")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Unsorted),
              QStringList({"Skins", "Devices"}));
    EXPECT_EQ(QDir(QStringLiteral("vfs:/SKINS")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted),
              QStringList({"Default", "Other"}));
    EXPECT_EQ(QDir(QStringLiteral("vfs:/Skins/Default")).entryList(QDir::Files, QDir::Unsorted),
              QStringList({"main.qml", "Sibling.qml", "main.qml", "extra.txt"}));
    // Ignoring case puts "main.qml" before "Sibling.qml"; a case-sensitive sort would put the
    // capital S first. The name filter drops extra.txt but not the duplicate.
    EXPECT_EQ(
        QDir(QStringLiteral("vfs:/Skins/Default")).entryList({"*.qml"}, QDir::Files, QDir::Name | QDir::IgnoreCase),
        QStringList({"main.qml", "main.qml", "Sibling.qml"}));
    EXPECT_TRUE(QDir(QStringLiteral("vfs:/Nothing")).entryList().isEmpty());

    // The paths Qt's iteration gives are the listed folder's name and the entry's.
    QStringList paths;
    QDirIterator it(QStringLiteral("vfs:/Skins"), QDir::AllEntries | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << it.next();
    // Sorting takes the order of iteration out of the comparison. This sort is case-sensitive, so
    // "Sibling.qml" comes before "extra.txt" in the expected list.
    paths.sort();
    EXPECT_EQ(paths,
              QStringList({"vfs:/Skins/Default", "vfs:/Skins/Default/Sibling.qml", "vfs:/Skins/Default/extra.txt",
                           "vfs:/Skins/Default/main.qml", "vfs:/Skins/Default/main.qml", "vfs:/Skins/Other",
                           "vfs:/Skins/Other/readme.txt"}));
}

TEST_F(VfsMount, OrderOfLoadingDecidesNotTheOrderOfNames)
{
    // The file names run against the loading order: if containers were ranked by name, a.vfsb
    // would win and kMainA would be read. The first one loaded also fixes the spelling "SKINS".
    ASSERT_TRUE(m_vfs->loadVfsFile(m_scratch.container("z.vfsb", treeB()).toUtf8()));
    ASSERT_TRUE(m_vfs->loadVfsFile(m_scratch.container("a.vfsb", treeA()).toUtf8()));
    EXPECT_EQ(readAll(QStringLiteral("vfs:/Skins/Default/main.qml")), kMainB);
    EXPECT_EQ(QDir(QStringLiteral("vfs:/")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted),
              QStringList({"SKINS", "Devices"}));
}

TEST_F(VfsMount, AContainerPathIsLoadedOnceEvenWhenItChanges)
{
    const QString a = m_scratch.container("a.vfsb", treeA());
    ASSERT_TRUE(m_vfs->loadVfsFile(a.toUtf8()));
    // Overwrites the same path with other contents. The second load still returns true but adds
    // nothing; if the file were read again, the listing would also show extra.txt and a second
    // main.qml.
    m_scratch.container("a.vfsb", treeB());
    EXPECT_TRUE(m_vfs->loadVfsFile(a.toUtf8()));
    EXPECT_EQ(QDir(QStringLiteral("vfs:/Skins/Default")).entryList(QDir::Files, QDir::Unsorted),
              QStringList({"main.qml", "Sibling.qml"}));
}

TEST_F(VfsMount, FilesThatAreNoContainersAreNotLoaded)
{
    const QString valid = m_scratch.container("a.vfsb", treeA());
    QFile::copy(valid, m_scratch.path("renamed.bin"));
    struct Case
    {
        const char* what;
        QString path;
        bool loads;
    };
    const Case cases[] = {
        {"another magic", m_scratch.plainFile("other.vfsb", "vfsqrest of the file"), false},
        {"three bytes", m_scratch.plainFile("short.vfsb", "vfs"), false},
        {"empty", m_scratch.plainFile("empty.vfsb", ""), false},
        {"missing", m_scratch.path("missing.vfsb"), false},
        {"a folder", m_scratch.path(), false},
        // The magic decides, not the name.
        {"any name", m_scratch.path("renamed.bin"), true},
    };
    // Capturing starts after the files have been written, so it covers the loads alone. A refused
    // file is told by the return value only, without a log message, and callers have to check it.
    LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(m_vfs->loadVfsFile(c.path.toUtf8()), c.loads);
    }
    EXPECT_TRUE(log.messages().isEmpty()) << qPrintable(log.messages().join('\n'));
}

TEST_F(VfsMount, AMissingFileIsReportedOnlyWhenItsDirectoryExists)
{
    ASSERT_TRUE(m_vfs->loadVfsFile(m_scratch.container("a.vfsb", treeA()).toUtf8()));
    LogCapture log;
    // Here the path goes to the mount directly, so it has no "vfs:" prefix. The returned proxy
    // belongs to the caller, hence the unique_ptr.
    std::unique_ptr<zemVfsFileProxy> proxy(m_vfs->createFileProxy("Skins/Default/Nope.qml"));
    EXPECT_EQ(proxy, nullptr);
    // The message shows the path in lower case, not as it was asked for.
    EXPECT_EQ(log.messages(), QStringList({"Couldn't find file! \"skins/default/nope.qml\""}));
    log.clear();
    proxy.reset(m_vfs->createFileProxy("Skins/Nowhere/main.qml"));
    EXPECT_EQ(proxy, nullptr);
    // The same silence holds when the lookup comes through QFile, where a missing directory simply
    // fails to open.
    EXPECT_FALSE(QFile(QStringLiteral("vfs:/Nowhere/main.qml")).open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.messages().isEmpty()) << qPrintable(log.messages().join('\n'));

    // The mount's own lookups, as the client and the skins use them.
    EXPECT_EQ(m_vfs->entryType(""), 1);
    // The result is 1 for a directory, 2 for a file and 0 when nothing is found, in any letter
    // case.
    EXPECT_EQ(m_vfs->entryType("skins/default"), 1);
    EXPECT_EQ(m_vfs->entryType("Skins/Default/MAIN.qml"), 2);
    EXPECT_EQ(m_vfs->entryType("Skins/Default/Nope.qml"), 0);
    // A leading "/" before a directory part names a directory without a name.
    EXPECT_EQ(m_vfs->entryType("/Skins/Default"), 0);
    // The doubled slash stands for a directory without a name, as above. Names have to be cleaned
    // before they reach the mount.
    EXPECT_EQ(m_vfs->entryType("Skins//Default/main.qml"), 0);
}

TEST_F(VfsMount, HiddenAndPlainContainersReadAlike)
{
    QByteArray big;
    for (int i = 0; i < 1000; ++i)
        big.append(char(i * 7));
    // Both containers are called a.vfsb but lie in different folders. Both get loaded, because a
    // container counts as already loaded by its whole path and not by its file name.
    m_scratch.container("plain/a.vfsb", {{"Data/big.bin", big}}, Kind::Plain);
    m_scratch.container("hidden/a.vfsb", {{"Hidden/big.bin", big}}, Kind::Hidden);
    ASSERT_TRUE(m_vfs->watchPath(m_scratch.path("plain").toUtf8()));
    ASSERT_TRUE(m_vfs->watchPath(m_scratch.path("hidden").toUtf8()));
    for (const char* name : {"vfs:/Data/big.bin", "vfs:/Hidden/big.bin"}) {
        SCOPED_TRACE(name);
        QFile file(QString::fromLatin1(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), big);
        // Goes back within the file after it was read to the end, so reading from the middle is
        // checked for both kinds.
        ASSERT_TRUE(file.seek(333));
        EXPECT_EQ(file.read(100), big.mid(333, 100));
    }
}

// ---------------------------------------------------------------------------------------
// Watched folders

TEST_F(VfsMount, WatchedFoldersLoadInTheOrderTheyAreWatched)
{
    // File names and writing order both speak for this container, yet "first" is watched before it
    // and so has to win main.qml.
    m_scratch.container("second/a.vfsb", treeA());
    m_scratch.container("first/b.vfsb", treeB());
    // A missing folder and a path to a file are both refused with false, even if that file is a
    // valid container.
    EXPECT_FALSE(m_vfs->watchPath(m_scratch.path("missing").toUtf8()));
    EXPECT_FALSE(m_vfs->watchPath(m_scratch.path("first/b.vfsb").toUtf8()));
    ASSERT_TRUE(m_vfs->watchPath(m_scratch.path("first").toUtf8()));
    ASSERT_TRUE(m_vfs->watchPath(m_scratch.path("second").toUtf8()));
    // Watching a folder again is harmless.
    LogCapture log;
    EXPECT_TRUE(m_vfs->watchPath(m_scratch.path("first").toUtf8()));
    EXPECT_TRUE(log.messages().isEmpty()) << qPrintable(log.messages().join('\n'));
    EXPECT_EQ(readAll(QStringLiteral("vfs:/Skins/Default/main.qml")), kMainB);
    EXPECT_EQ(readAll(QStringLiteral("vfs:/Skins/Default/Sibling.qml")), QByteArray("sibling"));
}

TEST_F(VfsMount, AContainerAddedLaterAppearsAfterTheWatchersSignalAndADeletedOneStays)
{
    m_scratch.container("content/a.vfsb", treeA());
    // The containers already in the folder are loaded by the time this returns; only later ones
    // need the watcher and the event loop.
    ASSERT_TRUE(m_vfs->watchPath(m_scratch.path("content").toUtf8()));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("vfs:/Skins/Other/readme.txt")));

    // Subfolders and other extensions are not scanned.
    m_scratch.container("content/sub/c.vfsb", {{"Sub/c.txt", "c"}});
    m_scratch.container("content/c.vfsb.old", {{"Old/c.txt", "c"}});
    // Removed only after it was loaded, to show that a vanished container is not taken out of the
    // tree.
    QFile::remove(m_scratch.path("content/a.vfsb"));
    // Written last on purpose: once its files appear, the folder has been scanned with the
    // subfolder and the ".old" file already there. Only then do the checks at the end, that
    // neither was loaded, mean anything.
    m_scratch.container("content/b.vfsb", treeB());
    // The watcher's signal needs a running event loop, so the test processes events until the file
    // appears; a plain sleep would not deliver it.
    EXPECT_TRUE(processEventsUntil([] { return QFileInfo::exists(QStringLiteral("vfs:/Skins/Other/readme.txt")); }))
        << "the watcher never signalled";
    EXPECT_EQ(readAll(QStringLiteral("vfs:/Skins/Other/readme.txt")), QByteArray("other"));
    // The deleted container's files stay in the tree.
    EXPECT_TRUE(QFileInfo(QStringLiteral("vfs:/Skins/Default/Sibling.qml")).isFile());
    EXPECT_EQ(QDir(QStringLiteral("vfs:/Skins/Default")).entryList(QDir::Files, QDir::Unsorted),
              QStringList({"main.qml", "Sibling.qml", "main.qml", "extra.txt"}));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("vfs:/Sub/c.txt")));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("vfs:/Old/c.txt")));
}

// ---------------------------------------------------------------------------------------
// QML from a container

TEST_F(VfsMount, QmlLoadsFromAContainerWithASiblingComponentAndAnImage)
{
    // Covers three ways of loading from the mount: a type found by its file name in the same
    // folder, an image by relative path, and an image loaded asynchronously. The alias gives 42
    // only if Sibling.qml was really loaded.
    const QByteArray main = "import QtQuick 2.0\n"
                            "Item {\n"
                            "    property alias answer: sibling.answer\n"
                            "    Sibling { id: sibling; objectName: \"sibling\" }\n"
                            "    Image { objectName: \"now\"; source: \"Pictures/pic.png\" }\n"
                            "    Image { objectName: \"later\"; source: \"pic2.png\"; asynchronous: true }\n"
                            "}\n";
    const QByteArray sibling = "import QtQuick 2.0\nItem { property int answer: 42 }\n";
    m_scratch.container("content/skin.vfsb",
                        {{"Skins/Default/main.qml", main},
                         {"Skins/Default/Sibling.qml", sibling},
                         {"Skins/Default/Pictures/pic.png", pngBytes(7, 5)},
                         {"Skins/Default/pic2.png", pngBytes(3, 9)}},
                        Kind::Hidden);
    ASSERT_TRUE(m_vfs->watchPath(m_scratch.path("content").toUtf8()));

    // Outlives the block below, so messages logged while the engine is torn down are caught as
    // well.
    LogCapture log;
    {
        QQmlEngine engine;
        // The form with the leading "/" is an absolute path and so makes a proper file URL. The
        // lower-case folders also check that relative names next to main.qml resolve in another
        // letter case than the stored one.
        QQmlComponent component(&engine, QUrl::fromLocalFile(QStringLiteral("/vfs:/skins/default/main.qml")));
        // Loading also ends when it fails, so the wait is followed by a check for isReady.
        ASSERT_TRUE(processEventsUntil([&] { return !component.isLoading(); }));
        ASSERT_TRUE(component.isReady()) << qPrintable(component.errorString());
        // Declared after the engine and the component, so the object is destroyed before both of
        // them.
        std::unique_ptr<QObject> root(component.create());
        ASSERT_NE(root, nullptr) << qPrintable(component.errorString());
        EXPECT_EQ(root->property("answer").toInt(), 42);

        QQuickItem* now = root->findChild<QQuickItem*>(QStringLiteral("now"));
        QQuickItem* later = root->findChild<QQuickItem*>(QStringLiteral("later"));
        ASSERT_NE(now, nullptr);
        ASSERT_NE(later, nullptr);
        // The wait ends on an error too, so the status is checked again below. Properties are read
        // by name because Qt's class for Image is not public.
        EXPECT_TRUE(processEventsUntil([&] { return later->property("status").toInt() != 2; })); // Loading
        for (QQuickItem* image : {now, later})
            EXPECT_EQ(image->property("status").toInt(), 1) << qPrintable(image->objectName()); // Ready
        // The two sizes differ, so images swapped with each other would be noticed.
        EXPECT_EQ(now->property("sourceSize").toSize(), QSize(7, 5));
        EXPECT_EQ(later->property("sourceSize").toSize(), QSize(3, 9));
    }
    EXPECT_TRUE(log.messages().isEmpty()) << qPrintable(log.messages().join('\n'));
}

// ---------------------------------------------------------------------------------------
// The build's container

TEST_F(VfsMount, KnownDeviceListReadsFromTheBuildsContainer)
{
    // The test program lives in <build>/tests; the container in <build>/share/zorvane/Content,
    // the folder the client watches as "../Resources/Content".
    const QString content = QCoreApplication::applicationDirPath() + QStringLiteral("/../share/zorvane/Content");
    ASSERT_TRUE(QFileInfo::exists(content + QStringLiteral("/Zorvane.vfsb"))) << qPrintable(content);
    ASSERT_TRUE(m_vfs->watchPath(content.toUtf8()));

    // Needs ZORVANE_SOURCE_DIR to point to the source tree. Unset, the path starts at "/resources"
    // and the open below stops the test.
    QFile source(qEnvironmentVariable("ZORVANE_SOURCE_DIR") + QStringLiteral("/resources/Devices/KnownDevices.xml"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray expected = source.readAll();
    // Guards the comparison below, which would prove nothing with an empty source file.
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(readAll(QStringLiteral("vfs:/Devices/KnownDevices.xml")), expected);
}

// ---------------------------------------------------------------------------------------
// Threads

TEST_F(VfsMount, ReadersOnSeveralThreadsWhileContainersAreMerged)
{
    // Loaded before any reader starts, so main.qml and Sibling.qml have to be found in every
    // round.
    ASSERT_TRUE(m_vfs->loadVfsFile(m_scratch.container("a.vfsb", treeA()).toUtf8()));
    constexpr int kAdded = 12;
    std::vector<QString> added;
    for (int i = 0; i < kAdded; ++i) {
        const QByteArray dir = "Skins/Default/";
        const QByteArray n = QByteArray::number(i);
        VfsContainerWriter writer;
        // Each container adds a file to a directory being listed and a new directory beside it.
        // Number 3 holds Skins/Default/added3.txt with "added 3" and Skins/New3/x.txt with "x3",
        // and is Hidden because 3 is odd. All are written before the readers start, so only the
        // merging runs alongside them.
        writer.addFile(QString::fromLatin1(dir + "added" + n + ".txt"), "added " + n);
        writer.addFile(QString::fromLatin1("Skins/New" + n + "/x.txt"), "x" + n);
        added.push_back(m_scratch.path(QStringLiteral("added%1.vfsb").arg(i)));
        ASSERT_TRUE(writer.write(added.back(), i % 2 ? Kind::Hidden : Kind::Plain));
    }

    std::atomic<bool> stop {false};
    std::atomic<int> failures {0};
    std::atomic<int> rounds {0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        // t is copied because the loop variable changes and ends while the thread runs. The rest
        // is captured by reference, so the threads must be joined before these locals go away.
        readers.emplace_back([&, t] {
            while (!stop.load()) {
                if (readAll(QStringLiteral("/vfs:/Skins/Default/main.qml")) != kMainA)
                    ++failures;
                if (!QFileInfo(QStringLiteral("vfs:/Skins/Default/Sibling.qml")).isFile())
                    ++failures;
                // Listings meet directories growing under them.
                const QStringList listed = QDir(QStringLiteral("vfs:/Skins/Default")).entryList(QDir::Files);
                if (!listed.contains(QStringLiteral("main.qml")))
                    ++failures;
                for (const QString& name : listed) {
                    if (!name.startsWith(QLatin1String("added")))
                        continue;
                    // The 9 is "added" (5) plus ".txt" (4): "added11.txt" has 11 characters, which
                    // leaves two from position 5, "11".
                    const QByteArray n = name.mid(5, name.size() - 9).toLatin1();
                    // A name that shows up in a listing must at once be readable with its full
                    // contents, even if its container was merged a moment ago.
                    if (readAll(QStringLiteral("vfs:/Skins/Default/") + name) != "added " + n)
                        ++failures;
                }
                // The names are not compared; the walk only has to get through while New
                // directories are being added to Skins.
                QDirIterator dirs(QStringLiteral("vfs:/Skins"), QDir::Dirs | QDir::NoDotAndDotDot);
                while (dirs.hasNext())
                    dirs.next();
                // Only the first reader counts, so rounds stands for complete passes of one thread
                // and not for a sum over four.
                if (t == 0)
                    ++rounds;
            }
        });
    }
    for (const QString& path : added) {
        // Let the readers run between merges.
        const int before = rounds.load();
        while (rounds.load() < before + 2)
            std::this_thread::yield();
        // EXPECT and not ASSERT: returning here would destroy threads that are still joinable,
        // which ends the program.
        EXPECT_TRUE(m_vfs->loadVfsFile(path.toUtf8()));
    }
    // The same wait after the last merge, so that at least one full pass sees all the containers
    // before the readers stop.
    const int before = rounds.load();
    while (rounds.load() < before + 2)
        std::this_thread::yield();
    stop = true;
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(failures.load(), 0);
    // 2 + 12 = 14 files: main.qml and Sibling.qml from treeA and one from each added container.
    // The new directories are not counted here.
    EXPECT_EQ(QDir(QStringLiteral("vfs:/Skins/Default")).entryList(QDir::Files).size(), 2 + kAdded);
    EXPECT_EQ(readAll(QStringLiteral("vfs:/Skins/New11/x.txt")), QByteArray("x11"));
}

} // namespace VfsMountTest_cpp

// A main of its own, since the tests need a Qt application with GUI support: for the QML items,
// for the event loop that delivers the watcher's signals and for applicationDirPath.
int main(int argc, char** argv)
{
    return testsupport::runGuiTests(argc, argv, testsupport::GuiApplication::Gui);
}
