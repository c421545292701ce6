// Writing a subtree of text properties as a key/value file, as a colour
// scheme is saved, and keeping the old file when the write fails.
#include "foundation/translators/ChildListTranslator.h"
#include "foundation/translators/IntegerTranslator.h"
#include "tests/common/LogCapture.h"
#include "foundation/files/SimpleLoader.h"
#include "foundation/files/SimpleWriter.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TranslatorFactory.h"
#include "tests/common/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

namespace SimpleWriterTest_cpp {

// Each test fills its own map with text properties and child lists, then compares what the writer
// makes of them, either in memory through dumped or as a file in a folder that is removed with the
// fixture.
class SimpleWriterTest : public ::testing::Test
{
protected:
    SimpleWriterTest()
        : m_map(new StateMap(new TranslatorFactory, nullptr, true))
    {
    }

    // Only joins the names and creates nothing, so a test can also use it for a path in a folder
    // that does not exist.
    QString path(const QString& name) const { return m_dir.path() + QLatin1Char('/') + name; }

    // A file that cannot be opened reads as empty, so the tests compare with content that is not
    // empty; a missing file then fails the comparison.
    static QByteArray readFile(const QString& fileName)
    {
        QFile file(fileName);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static void writeFile(const QString& fileName, const QByteArray& content)
    {
        QFile file(fileName);
        // ASSERT_TRUE leaves only this helper when it fails, not the test that called it. Opening
        // with WriteOnly truncates, so earlier content is gone.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    void setText(const char* propertyPath, const char* text)
    {
        // Uses the loader's own setter, so the properties look as they would after a load.
        SimpleLoader::setStringProperty(m_map.get(), QString::fromUtf8(propertyPath), QString::fromUtf8(text));
    }

    /** Makes the child list at listPath name the given entries. */
    void setList(const char* listPath, const QStringList& entries)
    {
        // Only the list itself is set. The entries are plain texts, and a test has to create the
        // properties they name on its own.
        m_map->getProperty(listPath)->replace(ChildListTranslator::createInitialState(entries), true);
    }

    /** What dump writes for path, as text. */
    QString dumped(const QString& subtree, bool* result)
    {
        QString out;
        QTextStream stream(&out);
        *result = SimpleWriter::dump(&stream, m_map.get(), subtree);
        // Anything still buffered has to reach out before it is returned, because the stream is
        // destroyed only after that.
        stream.flush();
        return out;
    }

    QTemporaryDir m_dir;
    zem::refptr<StateMap> m_map;
};

TEST_F(SimpleWriterTest, SchemeSavesAndLoadsBack)
{
    // As the GUI loads a scheme: a first pass for the keys written as full
    // paths and the colour list, a second below "/Scheme/" that lists every
    // key, then "/Scheme/children" made of that list; saving walks it.
    const QString source = path("Dark.scheme");
    writeFile(source,
              "# Dark\n/Scheme/Background #131317\n/Scheme/Clock/DeckA/Background #D0712366\n"
              "/Scheme/Fonts/Song_mac Helvetica LT Condensed,15,-1,5,75,0,0,0,0,0\n"
              "Relative #abcdef\n");
    Property* colours = m_map->getProperty("/GUI/SchemeColorList");
    ASSERT_TRUE(
        SimpleLoader::loadAndList(source, m_map.get(), QString(), colours, QStringLiteral("#[0-9a-fA-F]{6,8}")));
    EXPECT_EQ(dynamic_cast<StringListTranslator*>(colours->translator())->getQStringList(),
              QStringList({QStringLiteral("/Scheme/Background"), QStringLiteral("/Scheme/Clock/DeckA/Background"),
                           QStringLiteral("Relative")}));
    Property* keys = m_map->getProperty("/Temp/SchemeChildren");
    ASSERT_TRUE(SimpleLoader::loadAndList(source, m_map.get(), QStringLiteral("/Scheme/"), keys, QStringLiteral(".*")));
    // The list passes from the string list that the second pass filled to the child list that the
    // writer follows. Without it the writer would find no children below "/Scheme/".
    setList("/Scheme/children", dynamic_cast<StringListTranslator*>(keys->translator())->getQStringList());

    // A key relative to "/Scheme/" is listed by its bare name, and written
    // from the property of that bare name that the first pass set.
    const QString saved = path("Saved.scheme");
    ASSERT_TRUE(SimpleWriter::save(saved, m_map.get(), QStringLiteral("/Scheme/")));
    // The lines follow the order of the child list. Key and value are now parted by a tab where
    // the source had a blank, and the comment line is lost, since it never became a property.
    EXPECT_EQ(QString::fromUtf8(readFile(saved)).toStdString(),
              "/Scheme/Background\t#131317\n"
              "/Scheme/Clock/DeckA/Background\t#D0712366\n"
              "/Scheme/Fonts/Song_mac\tHelvetica LT Condensed,15,-1,5,75,0,0,0,0,0\n"
              "Relative\t#abcdef\n");

    // Loads into a second, empty map, so the values checked below can only come from the saved
    // file.
    zem::refptr<StateMap> other = new StateMap(new TranslatorFactory, nullptr, true);
    ASSERT_TRUE(SimpleLoader::load(saved, other.get(), QString()));
    // This value contains blanks itself; it survives because only the first gap in a line
    // separates key and text.
    EXPECT_EQ(other->getProperty("/Scheme/Fonts/Song_mac")->translator()->string(),
              QStringLiteral("Helvetica LT Condensed,15,-1,5,75,0,0,0,0,0"));
    EXPECT_EQ(other->getProperty("/Scheme/Clock/DeckA/Background")->translator()->string(),
              QStringLiteral("#D0712366"));
}

TEST_F(SimpleWriterTest, WalkForms)
{
    setText("/S/Empty", "");
    setText("/S/Value", "1");
    m_map->getProperty("/S/Unset");                                         // no translator: no line
    setList("/Plain/children", {QStringLiteral("A"), QStringLiteral("B")}); // names, not full paths
    // If the writer joined "/Plain/" with the entry "A", this property would show up as a line in
    // the result.
    setText("/Plain/A", "not reached");

    struct Case
    {
        const char* subtree;
        const char* lines;
        bool result;
    };
    // Finding nothing to write is no error: each case returns true, even for a path that was never
    // set. The closing slash of the subtree is not part of the written key, as "/S/Empty/" gives
    // "/S/Empty".
    const std::vector<Case> cases = {
        {"/S/Empty/", "/S/Empty\t\n", true}, // an empty text still gives its line
        {"/S/Unset/", "", true},
        {"/Plain/", "", true}, // plain names lead nowhere
        {"/Nothing/", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subtree);
        bool result = false;
        EXPECT_EQ(dumped(QString::fromLatin1(c.subtree), &result), QString::fromLatin1(c.lines));
        EXPECT_EQ(result, c.result);
    }
}

TEST_F(SimpleWriterTest, WalkStopsAtAChildrenPropertyThatIsNoList)
{
    setText("/S/A", "1");
    setText("/S/C", "3");
    setText("/T/children", "not a list");
    // The order matters: "/S/A" comes before the faulty "/T" and is written, while "/S/C" comes
    // after it and must be missing from the file.
    setList("/S/children", {QStringLiteral("/S/A"), QStringLiteral("/T"), QStringLiteral("/S/C")});
    LogCapture log;
    const QString target = path("partial.txt");
    // Here save returns false and still leaves a new file with the partial result, unlike a failed
    // write, which keeps the old file.
    EXPECT_FALSE(SimpleWriter::save(target, m_map.get(), QStringLiteral("/S/")));
    EXPECT_EQ(readFile(target), QByteArray("/S/A\t1\n")) << "lines written before the fault stay";
    EXPECT_TRUE(log.contains(QStringLiteral("not a child list")));
}

TEST_F(SimpleWriterTest, ListThatLoopsBackStopsTheWalk)
{
    setText("/L/A", "1");
    // The second entry names the subtree being walked. "/L/A" comes first, so it is written once
    // before the loop is noticed; a walk that went round again would repeat the line.
    setList("/L/children", {QStringLiteral("/L/A"), QStringLiteral("/L")});
    LogCapture log;
    bool result = true;
    EXPECT_EQ(dumped(QStringLiteral("/L/"), &result), QStringLiteral("/L/A\t1\n"));
    EXPECT_FALSE(result);
    EXPECT_TRUE(log.contains(QStringLiteral("loop back")));
}

TEST_F(SimpleWriterTest, FailedSaveLeavesThePreviousFile)
{
    QStringList entries;
    // The entries make the file far larger than the limit set below: "/Scheme/Colour7", a tab,
    // "#000007" and a newline are 24 bytes, so 300 lines need more than 7000.
    for (int i = 0; i < 300; ++i) {
        const QString key = QStringLiteral("/Scheme/Colour%1").arg(i);
        SimpleLoader::setStringProperty(m_map.get(), key, QStringLiteral("#%1").arg(i, 6, 10, QLatin1Char('0')));
        entries.append(key);
    }
    setList("/Scheme/children", entries);

    const QString target = path("Dark.scheme");
    // The old line uses a blank where the writer puts a tab, so old and new content cannot be
    // confused.
    writeFile(target, "/Scheme/Background #000000\n");
    {
        testsupport::FileSizeLimit limit(1024);
        // Without a working limit the save would succeed and the checks below would say nothing
        // about a failed write.
        ASSERT_TRUE(limit.active());
        LogCapture log;
        EXPECT_FALSE(SimpleWriter::save(target, m_map.get(), QStringLiteral("/Scheme/")));
        EXPECT_TRUE(log.contains(QStringLiteral("the old file stays")));
    }
    EXPECT_EQ(readFile(target), QByteArray("/Scheme/Background #000000\n"));
    // Nothing but the target may remain in the folder, so a failed save must not leave a
    // half-written helper file behind.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList({QStringLiteral("Dark.scheme")}));

    LogCapture log;
    // The folder "missing" does not exist, so this save fails without any size limit; a single
    // line in the log has to report it.
    EXPECT_FALSE(SimpleWriter::save(path("missing/Dark.scheme"), m_map.get(), QStringLiteral("/Scheme/")));
    EXPECT_EQ(log.count(QStringLiteral("cannot write")), 1);

    // The same map and target succeed once the block with the limit has ended, which shows that
    // the limit caused the first failure. The last entry, 299, is padded to "#000299".
    EXPECT_TRUE(SimpleWriter::save(target, m_map.get(), QStringLiteral("/Scheme/")));
    EXPECT_TRUE(readFile(target).endsWith("/Scheme/Colour299\t#000299\n"));
}

} // namespace SimpleWriterTest_cpp
