// Reading text key/value files (tuning constants, colour schemes) into text
// properties.
#include "foundation/translators/IntegerTranslator.h"
#include "tests/common/LogCapture.h"
#include "foundation/files/SimpleLoader.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TranslatorFactory.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace SimpleLoaderTest_cpp {

/** Counts the state changes it hears. */
class CountingObserver : public Property::Observer
{
public:
    void stateChanged(Property*) override { ++changes; }
    int changes = 0;
};

// GoogleTest builds a new fixture object for each test, so every test starts with its own empty
// folder and its own map, and neither files nor properties carry over from one test to the next.
class SimpleLoaderTest : public ::testing::Test
{
protected:
    SimpleLoaderTest()
        : m_map(new StateMap(new TranslatorFactory, nullptr, true))
    {
    }

    /** Writes content to a file in the test folder and returns its path. */
    QString writeFile(const QString& name, const QByteArray& content)
    {
        const QString fileName = m_dir.path() + QLatin1Char('/') + name;
        QFile file(fileName);
        // EXPECT_TRUE rather than ASSERT_TRUE, because the ASSERT macros return without a value
        // and this helper returns a QString.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        // The QFile destructor closes the file on return, so the content has been flushed by the
        // time a loader opens the path.
        return fileName;
    }

    /** The text held at path, or "<type N>" when it holds no text. */
    QString textAt(const char* path)
    {
        // The type is checked before translator() is dereferenced, so a property that was never
        // set or holds an integer gives the marker text instead of a crash, and the failed
        // comparison shows the type code found.
        const State state = m_map->getProperty(path)->state();
        if (state.type() != StringTranslator::TypeCode)
            return QStringLiteral("<type %1>").arg(state.type());
        return m_map->getProperty(path)->translator()->string();
    }

    // A dynamic_cast of a null or foreign translator gives null, which ends in the one-entry
    // marker list. That keeps "no list here" apart from a list that is really empty, which the
    // last check of this fixture depends on.
    QStringList listAt(const char* path)
    {
        auto* list = dynamic_cast<StringListTranslator*>(m_map->getProperty(path)->translator());
        return list != nullptr ? list->getQStringList() : QStringList({QStringLiteral("<no list>")});
    }

    QTemporaryDir m_dir;
    zem::refptr<StateMap> m_map;
};

TEST_F(SimpleLoaderTest, LineForms)
{
    // One file covers all the line forms, so it also shows that an odd line does not disturb the
    // ones after it. The value starts after the first run of blanks or tabs and loses its trailing
    // ones: "/Constants/Spaced   a b  " gives the key "/Constants/Spaced" and the text "a b". The
    // carriage return of a CRLF line goes the same way, and the last line counts although no
    // newline ends it.
    const QString file = writeFile(QStringLiteral("Constants.txt"),
                                   "# tuning constants\n"
                                   "/Constants/NumFX 5\n"
                                   "/Constants/Only\n"
                                   "/Constants/Spaced   a b  \n"
                                   "   #Hash 1\n"
                                   "\t/Constants/Tabbed\t0.25\t\n"
                                   "/Constants/Crlf 60\r\n"
                                   "\n"
                                   "    \n"
                                   "/Constants/Colour #131317\n"
                                   "/Constants/Utf Größe und Maß\n"
                                   "/Constants/NoNewline True");
    ASSERT_TRUE(SimpleLoader::load(file, m_map.get(), QString()));

    struct Case
    {
        const char* path;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"/Constants/NumFX", "5"},
        {"/Constants/Only", ""},      // a key alone is the empty text
        {"/Constants/Spaced", "a b"}, // blanks inside the value stay
        {"#Hash", "1"},               // "#" after blanks starts a key, not a comment
        {"/Constants/Tabbed", "0.25"},
        {"/Constants/Crlf", "60"},
        {"/Constants/Colour", "#131317"}, // every value is text
        {"/Constants/Utf", "Größe und Maß"},
        {"/Constants/NoNewline", "True"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(textAt(c.path), QString::fromUtf8(c.text));
    }
    // These are the two names a comment line could leave behind if it were read as an entry: "#"
    // when split at its first blank, or the whole line as a key without a value. propertyExists is
    // asked because getProperty hands out a property even for a path nobody has set.
    EXPECT_FALSE(m_map->propertyExists("#")) << "a comment line sets nothing";
    EXPECT_FALSE(m_map->propertyExists("# tuning constants"));
}

TEST_F(SimpleLoaderTest, PrefixIsPrependedToEveryKey)
{
    const QString file = writeFile(QStringLiteral("c.txt"), "NumFX 5\nWheelRampUpTime 60\n");
    // The prefix is put in front of the key as it stands, with no separator added, so it has to
    // bring its own closing slash: "/Constants/" and "NumFX" give "/Constants/NumFX".
    ASSERT_TRUE(SimpleLoader::load(file, m_map.get(), QStringLiteral("/Constants/")));
    EXPECT_EQ(textAt("/Constants/NumFX"), QStringLiteral("5"));
    EXPECT_EQ(textAt("/Constants/WheelRampUpTime"), QStringLiteral("60"));
    // The bare key must not be set as well; the prefix replaces the location rather than adding a
    // second one.
    EXPECT_FALSE(m_map->propertyExists("NumFX"));
}

TEST_F(SimpleLoaderTest, LoadingTheSameFileAgainNotifiesNobody)
{
    const QString first = writeFile(QStringLiteral("a.txt"), "/C/A 1\n/C/B 2\n");
    ASSERT_TRUE(SimpleLoader::load(first, m_map.get(), QString()));
    CountingObserver observer;
    m_map->getProperty("/C/A")->addObserver(&observer); // hears the current value at once
    m_map->getProperty("/C/B")->addObserver(&observer);
    // Drops the calls made by addObserver itself, so that the counts below come from loading
    // alone.
    observer.changes = 0;

    ASSERT_TRUE(SimpleLoader::load(first, m_map.get(), QString()));
    // Both entries carry the text their properties already hold, and setting an equal text must
    // stay silent.
    EXPECT_EQ(observer.changes, 0);
    EXPECT_EQ(textAt("/C/A"), QStringLiteral("1"));

    const QString changed = writeFile(QStringLiteral("b.txt"), "/C/A 1\n/C/B 3\n");
    ASSERT_TRUE(SimpleLoader::load(changed, m_map.get(), QString()));
    // "/C/A" keeps "1" and only "/C/B" goes from "2" to "3". A count of 2 would mean that
    // unchanged entries notify too.
    EXPECT_EQ(observer.changes, 1);
    EXPECT_EQ(textAt("/C/B"), QStringLiteral("3"));
}

TEST_F(SimpleLoaderTest, AnEntryTurnsAPropertyOfAnotherTypeIntoText)
{
    // Starts the property as an integer, so the load has to change its type and not just its
    // value.
    m_map->getProperty("/C/N")->replace(IntegerTranslator::createInitialState(4, 0, 10), true);
    const QString file = writeFile(QStringLiteral("c.txt"), "/C/N 12\n");
    ASSERT_TRUE(SimpleLoader::load(file, m_map.get(), QString()));
    EXPECT_EQ(textAt("/C/N"), QStringLiteral("12"));
    // The translator object must have been exchanged along with the state; an integer translator
    // left in place would no longer fit the text.
    EXPECT_NE(dynamic_cast<StringTranslator*>(m_map->getProperty("/C/N")->translator()), nullptr);
}

TEST_F(SimpleLoaderTest, ARefusedTextPropertyIsSkippedWithOneLine)
{
    class Veto : public Property::Filter
    {
    public:
        // Refuses every operation on the property it is attached to, whatever its type or state.
        bool checkStateOperation(StateChannel::MessageType, const State&) override { return false; }
    };
    zem::refptr<Property> locked = m_map->getProperty("/C/Locked");
    locked->replace(IntegerTranslator::createInitialState(4, 0, 10), true);
    zem::refptr<Veto> veto = new Veto;
    // The filter goes on after the integer state is in place; attached earlier, it would have
    // refused that replace as well.
    locked->addFilter(veto.get());

    const QString file = writeFile(QStringLiteral("c.txt"), "/C/Locked 1\n/C/Free 2\n");
    LogCapture log;
    // A refused entry is logged and skipped, but does not make the load fail: the result is still
    // true, and "/C/Free" on the following line gets its text.
    ASSERT_TRUE(SimpleLoader::load(file, m_map.get(), QString()));
    EXPECT_EQ(log.count(QStringLiteral("not a text property")), 1);
    EXPECT_EQ(locked->state().type(), IntegerTranslator::TypeCode);
    EXPECT_EQ(textAt("/C/Free"), QStringLiteral("2"));
    // Detached while the local reference still holds the filter, since veto is released before
    // locked at the end of the test.
    locked->removeFilter(veto.get());
}

TEST_F(SimpleLoaderTest, MissingFileChangesNothing)
{
    Property* list = m_map->getProperty("/GUI/SchemeColorList");
    // The entry "kept" makes a list that was wrongly cleared or replaced visible at the end.
    list->replace(StringListTranslator::createInitialState(0, 0, QStringList({QStringLiteral("kept")})), true);
    // The pattern ".*" would accept any value, so the untouched list can only be due to the file
    // that cannot be opened.
    EXPECT_FALSE(SimpleLoader::loadAndList(m_dir.path() + QStringLiteral("/absent.scheme"), m_map.get(), QString(),
                                           list, QStringLiteral(".*")));
    EXPECT_FALSE(SimpleLoader::load(m_dir.path() + QStringLiteral("/absent.txt"), m_map.get(), QString()));
    EXPECT_EQ(listAt("/GUI/SchemeColorList"), QStringList({QStringLiteral("kept")}));
}

TEST_F(SimpleLoaderTest, ListsTheKeysWhoseWholeValueMatches)
{
    const QString file = writeFile(QStringLiteral("Dark.scheme"),
                                   "# colours\n"
                                   "/Scheme/Background #131317\n"
                                   "/Scheme/Clock/DeckA/Background #D0712366\n"
                                   "/Scheme/Short #12345\n"
                                   "/Scheme/Long #123456789\n"
                                   "/Scheme/Fonts/Song_mac Helvetica LT Condensed,15,-1,5,75,0,0,0,0,0\n"
                                   "Relative #abcdef\n");
    Property* colours = m_map->getProperty("/GUI/SchemeColorList");
    // The pattern must cover the whole value. "#131317" has six digits and "#D0712366" eight, so
    // both count; "#12345" is one digit short. "#123456789" has nine and shows the difference: a
    // plain search would be content with its first eight.
    ASSERT_TRUE(SimpleLoader::loadAndList(file, m_map.get(), QString(), colours, QStringLiteral("#[0-9a-fA-F]{6,8}")));
    // Keys are listed in file order and as written in the file, including the one that does not
    // start with a slash.
    EXPECT_EQ(listAt("/GUI/SchemeColorList"),
              QStringList({QStringLiteral("/Scheme/Background"), QStringLiteral("/Scheme/Clock/DeckA/Background"),
                           QStringLiteral("Relative")}));

    // The second pass of a scheme load: every key once more below "/Scheme/".
    Property* children = m_map->getProperty("/Temp/SchemeChildren");
    ASSERT_TRUE(
        SimpleLoader::loadAndList(file, m_map.get(), QStringLiteral("/Scheme/"), children, QStringLiteral(".*")));
    // Six is the number of entries in the file; its comment line is not listed even though ".*"
    // matches any value.
    EXPECT_EQ(listAt("/Temp/SchemeChildren").size(), 6);
    EXPECT_EQ(textAt("/Scheme/Relative"), QStringLiteral("#abcdef"));

    // An empty pattern lists nothing, and the list is still replaced.
    ASSERT_TRUE(SimpleLoader::loadAndList(file, m_map.get(), QString(), colours, QString()));
    // The marker list of listAt has one entry, so this also proves that the property still holds a
    // string list.
    EXPECT_TRUE(listAt("/GUI/SchemeColorList").isEmpty());
}

} // namespace SimpleLoaderTest_cpp
