// The property wrappers as skins use them: bound from a real QML engine to properties of the
// application's state map with its real translators. Colours and fonts read from texts, colours
// written back, the list models' row changes as a view sees them, and changes made on another
// thread reaching the bindings on the GUI thread; and the open-file dialog beside them.
#include "app/qml/PatchQml.h"
#include "app/qml/PellorFileDialog.h"
#include "app/qml/PellorChildListPropertyModel.h"
#include "app/qml/PellorFontProperty.h"
#include "app/qml/PellorStringListPropertyModel.h"
#include "app/qml/QObjColorProperty.h"
#include "app/qml/QObjProperty.h"
#include "controllers/assignments/PellorStateMap.h"
#include "controllers/assignments/PellorTranslatorFactory.h"
#include "foundation/base/FatalError.h"
#include "foundation/translators/ChildListTranslator.h"
#include "foundation/translators/IntegerTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "tests/common/GuiTestMain.h"
#include "tests/common/ProcessEventsUntil.h"
#include "tests/common/LogCapture.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace QmlPropertyWrappersTest_cpp {

/** Lets the GUI thread's event loop run until condition holds (false after a minute, a budget
    that only a hang exhausts, also on a machine busier than its cores). */
bool waitFor(const std::function<bool()>& condition)
{
    return testsupport::processEventsUntil(condition, 60000);
}

/** The application's state map and a QML engine that knows the program's types. */
class QmlWrapperFixture : public ::testing::Test
{
protected:
    // Runs for each test, with the members already built: the registrations are the process's, not
    // an engine's, so patchQml() has to bear being called again. It must come before the first
    // text that imports Pellor is compiled.
    QmlWrapperFixture() { patchQml(); }

    // Runs after the test body has returned, so warnings from the destruction of its wrappers and
    // QML objects count too. A test that provokes a message on purpose has to clear m_log itself,
    // as SkinsCannotCreateWrappers does.
    void TearDown() override
    {
        // A QML warning (an unknown name, a failed binding) fails the test.
        EXPECT_TRUE(m_log.messages().isEmpty()) << qPrintable(m_log.messages().join('\n'));
    }

    zem::refptr<Property> text(const char* path, const std::string& value)
    {
        // The false leaves out the wish to be sent again when equal, so writing the same text
        // twice is no change to the observers. ASetterToTheCurrentValueStillTellsAndWrites passes
        // true for the opposite.
        return m_map->registerProperty(path, StringTranslator::createInitialState(value, false), true);
    }
    zem::refptr<Property> children(const char* path, const QStringList& names)
    {
        return m_map->registerProperty(path, ChildListTranslator::createInitialState(names), true);
    }
    void setText(const char* path, const std::string& value)
    {
        // Replaces the whole state, translator included, not just the characters. That lets the
        // tests put a text where a list was, or give a first value to a property that had none.
        m_map->stateReplace(path, StringTranslator::createInitialState(value, false));
    }
    void setChildren(const char* path, const QStringList& names)
    {
        m_map->stateReplace(path, ChildListTranslator::createInitialState(names));
    }

    /** An object made from QML text with the named context objects, or null (the errors fail). */
    std::unique_ptr<QObject> create(const QByteArray& qml, const std::vector<std::pair<QString, QObject*>>& objects)
    {
        // The names go into the engine's root context and stay there after the call. A later call
        // with the same name points it at the new object, so the wrappers have to outlive the QML
        // objects bound to them; the tests declare them first for that.
        for (const auto& entry : objects)
            m_engine.rootContext()->setContextProperty(entry.first, entry.second);
        QQmlComponent component(&m_engine);
        component.setData(qml, QUrl());
        // create() finishes the object before it returns, Component.onCompleted included. The
        // setter tests rely on this: the assignment in their QML text has been carried out by the
        // time they look at the property. The object belongs to the caller and outlives the local
        // component.
        std::unique_ptr<QObject> object(component.isReady() ? component.create() : nullptr);
        EXPECT_TRUE(object) << qPrintable(component.errorString());
        return object;
    }

    // The order of these members matters. The map is built from the factory's pointer, so the
    // factory comes first, and since destruction runs backwards the engine goes before the map and
    // the map before the factory.
    zem::refptr<PellorTranslatorFactory> m_factory {new PellorTranslatorFactory};
    zem::refptr<PellorStateMap> m_map {new PellorStateMap(m_factory.get())};
    QQmlEngine m_engine;
    LogCapture m_log;
};

using QmlColorProperty = QmlWrapperFixture;

// One wrapper and one QML object live through the whole table, so each row also tests that a new
// text travels from the map through the wrapper into bindings that already exist.
TEST_F(QmlColorProperty, ReadsTheTextAsAColour)
{
    struct Case
    {
        const char* text;
        QColor expected; // invalid: the wrapper's colour must be invalid
    };
    // Eight digits are read as red, green, blue, alpha: "#80FF0000" is red 128, green 255, blue 0,
    // alpha 0. QColor's own reading puts alpha first and would give a half-transparent pure red,
    // so the text cannot simply be handed to QColor. Six digits, three digits and names mean the
    // same in both.
    const Case cases[] = {
        {"#80FF0000", QColor(128, 255, 0, 0)}, // four pairs: alpha last
        {"#FF000080", QColor(255, 0, 0, 128)},
        {"#ff0000", QColor(255, 0, 0)},
        {"#f00", QColor(255, 0, 0)},
        {"red", QColor(255, 0, 0)},
        {"transparent", QColor(Qt::transparent)},
        {"#FF00008", QColor()}, // seven digits: neither form
        {"#GG000080", QColor()},
        {"nonsense", QColor()},
        {"", QColor()},
    };
    zem::refptr<Property> property = text("/GUI/Test/Colour", "");
    QObjColorProperty wrapper(property.get());
    auto object = create("import QtQuick 2.12\nQtObject { property color c: w.color; property int a: w.alpha;"
                         " property int r: w.red; property int g: w.green; property int b: w.blue }",
                         {{"w", &wrapper}});
    ASSERT_TRUE(object);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        setText("/GUI/Test/Colour", c.text);
        // Validity is compared for each row, the channels only for valid colours: the table says
        // nothing about what QML shows for an invalid one.
        EXPECT_EQ(wrapper.getColor().isValid(), c.expected.isValid());
        if (!c.expected.isValid())
            continue;
        // rgba() packs the four channels into one number, so only they are compared and not how
        // either QColor stores them.
        EXPECT_EQ(object->property("c").value<QColor>().rgba(), c.expected.rgba());
        EXPECT_EQ(object->property("r").toInt(), c.expected.red());
        EXPECT_EQ(object->property("g").toInt(), c.expected.green());
        EXPECT_EQ(object->property("b").toInt(), c.expected.blue());
        EXPECT_EQ(object->property("a").toInt(), c.expected.alpha());
    }
}

// Two kinds of failure are kept apart: a text that is no colour gives an invalid QColor, while a
// value that is not a text, or no value, gives plain red.
TEST_F(QmlColorProperty, APropertyWithoutTextReadsAsRed)
{
    zem::refptr<Property> number =
        m_map->registerProperty("/GUI/Test/Number", IntegerTranslator::createInitialState(3, 0, 10), true);
    QObjColorProperty wrapper(number.get());
    EXPECT_EQ(wrapper.getColor(), QColor(Qt::red));
    // No value at all, then a text arriving later: the wrapper follows.
    QObjColorProperty later(m_map->getProperty("/GUI/Test/Later"));
    EXPECT_EQ(later.getColor(), QColor(Qt::red));
    setText("/GUI/Test/Later", "#0000ff");
    // No event loop runs between the write and this read: on the GUI thread the wrapper has the
    // new value as soon as setText() returns.
    EXPECT_EQ(later.getColor(), QColor(Qt::blue));
}

TEST_F(QmlColorProperty, WritesFromQmlAsRgbTextAlphaLastWhenNotOpaque)
{
    struct Case
    {
        const char* assignment;
        const char* written;
        int alpha; // read back
    };
    // Each row starts from "#102030", that is red 16, green 32, blue 48. In HSV the value is the
    // largest channel, 48, the saturation (48 - 16) / 48 = 2/3 and the hue 210. Hue 0 with the
    // other two kept puts 48 on red and 16 on green and blue, "#301010"; saturation 0 lifts all
    // three channels to 48, "#303030".
    const Case cases[] = {
        {"w.color = \"#102030\"", "#102030", 255},
        {"w.red = 255", "#ff2030", 255},
        {"w.green = 0", "#100030", 255},
        {"w.blue = 1", "#102001", 255},
        {"w.value = 96", "#204060", 255}, // HSV value 48 -> 96, hue and saturation kept
        {"w.hue = 0", "#301010", 255},
        {"w.saturation = 0", "#303030", 255},
        {"w.alpha = 10", "#1020300a", 10}, // the alpha survives the way back
    };
    zem::refptr<Property> property = text("/GUI/Test/Written", "#102030");
    QObjColorProperty wrapper(property.get());
    int changes = 0;
    QObject::connect(&wrapper, &QObjColorProperty::colorChanged, [&changes] { ++changes; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.assignment);
        // Back to the starting colour, or a row would build on the channels the one before it left
        // behind.
        setText("/GUI/Test/Written", "#102030");
        auto object =
            create(QByteArray("import QtQuick 2.12\nQtObject { Component.onCompleted: ") + c.assignment + " }",
                   {{"w", &wrapper}});
        ASSERT_TRUE(object);
        EXPECT_EQ(StringTranslator::stringFromState(property->state()), c.written);
        // Read back when the property next tells its value.
        setText("/GUI/Test/Written", c.written);
        EXPECT_EQ(wrapper.getColor(), QObjColorProperty::colorFromText(QString::fromLatin1(c.written)));
        EXPECT_EQ(wrapper.alpha(), c.alpha);
    }
    // The connection stands for the whole loop, so the resets through setText() are counted along
    // with the setters' signals. Hence a lower bound, 24 for the eight rows; the exact number for
    // each setter is checked in WriteTheColourTheSkinSeesAgain.
    EXPECT_GE(changes, 3 * int(std::size(cases)));
}

/** Counts the changes a property tells. */
class ChangeCounter : public Property::Observer
{
public:
    // Keeps a bare pointer, so the property has to outlive the counter. The tests hold the
    // property in a refptr declared earlier, which is released later.
    explicit ChangeCounter(Property* property)
        : m_property(property)
    {
        // addObserver() calls stateChanged() at once, while this constructor is still running.
        // That works because changes has its initial value before the body starts.
        m_property->addObserver(this);
        changes = 0; // the greeting of addObserver
    }
    // Without this the property would keep calling an observer that no longer exists.
    ~ChangeCounter() override { m_property->removeObserver(this); }
    void stateChanged(Property*) override { ++changes; }

    // A plain int, enough as long as the property is changed on the test's own thread. Tests set
    // it to 0 before the step they measure.
    int changes = 0;

private:
    Property* m_property;
};

using QmlColorSetters = QmlWrapperFixture;

TEST_F(QmlColorSetters, WriteTheColourTheSkinSeesAgain)
{
    struct Case
    {
        const char* before;
        const char* assignment;
        const char* written;
        int alpha;     // as QML reads it back
        int signalled; // colorChanged(): the setter's own, and one more when the text changed
    };
    // Alpha is written only when it is below 255. 128 is 0x80, so red with alpha 128 becomes
    // "#ff000080". Alpha 0 also needs the long form, "#ff000000", and keeps its red, unlike the
    // name "transparent", which is black with alpha 0. In the last row the text stays the same, so
    // only the setter's own signal is heard.
    const Case cases[] = {
        {"#000000", "w.red = 255", "#ff0000", 255, 2},
        {"#ff0000", "w.alpha = 128", "#ff000080", 128, 2},
        {"#FF000080", "w.green = 255", "#ffff0080", 128, 2},        // a channel keeps the alpha
        {"#FF000080", "w.alpha = 255", "#ff0000", 255, 2},          // opaque again: the short form
        {"#ff0000", "w.color = \"#4000ff00\"", "#00ff0040", 64, 2}, // QML's alpha-first colour text
        {"#ff0000", "w.alpha = 0", "#ff000000", 0, 2},
        {"#808080", "w.hue = 120", "#808080", 255, 1}, // a grey has no hue to turn
    };
    zem::refptr<Property> property = text("/GUI/Test/Setter", "#000000");
    QObjColorProperty wrapper(property.get());
    // A second QML object, made before any write, stands for the rest of the skin: it sees the
    // colour only through its bindings, never through the object that does the assigning.
    auto reader = create("import QtQuick 2.12\nQtObject { property color c: w.color; property int a: w.alpha }",
                         {{"w", &wrapper}});
    ASSERT_TRUE(reader);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.assignment);
        // Set before the counting starts, so that the signal of this reset is not taken for one of
        // the setter's.
        setText("/GUI/Test/Setter", c.before);
        int changes = 0;
        auto counting = QObject::connect(&wrapper, &QObjColorProperty::colorChanged, [&changes] { ++changes; });
        auto object =
            create(QByteArray("import QtQuick 2.12\nQtObject { Component.onCompleted: ") + c.assignment + " }",
                   {{"w", &wrapper}});
        // The lambda refers to this round's changes, which dies at the end of the round, while the
        // wrapper lives on and signals again at the next reset. The connection therefore has to go
        // first.
        QObject::disconnect(counting);
        ASSERT_TRUE(object);
        EXPECT_EQ(StringTranslator::stringFromState(property->state()).toStdString(), c.written);
        EXPECT_EQ(changes, c.signalled);
        // The reader's bindings have already run: the setter's signal reaches them directly, with
        // no events processed in between.
        EXPECT_EQ(reader->property("a").toInt(), c.alpha);
        EXPECT_EQ(reader->property("c").value<QColor>().rgba(),
                  QObjColorProperty::colorFromText(QString::fromLatin1(c.written)).rgba());
    }
}

TEST_F(QmlColorSetters, ASetterToTheCurrentValueStillTellsAndWrites)
{
    // Each number is the channel "#10203080" already has: 0x10 is 16, 0x20 is 32, 0x30 is 48 and
    // 0x80 is 128. A setter that returned early on an equal value would fail here.
    const char* const assignments[] = {
        "w.red = 16", "w.green = 32", "w.blue = 48", "w.alpha = 128", "w.color = w.color",
    };
    // A text that asks to be sent again when equal, so every write reaches the observers.
    zem::refptr<Property> property =
        m_map->registerProperty("/GUI/Test/Same", StringTranslator::createInitialState("#10203080", true), true);
    QObjColorProperty wrapper(property.get());
    ChangeCounter observer(property.get());
    for (const char* assignment : assignments) {
        SCOPED_TRACE(assignment);
        observer.changes = 0;
        int changes = 0;
        auto counting = QObject::connect(&wrapper, &QObjColorProperty::colorChanged, [&changes] { ++changes; });
        auto object = create(QByteArray("import QtQuick 2.12\nQtObject { Component.onCompleted: ") + assignment + " }",
                             {{"w", &wrapper}});
        QObject::disconnect(counting);
        ASSERT_TRUE(object);
        EXPECT_GE(changes, 1);
        // Exactly one write for each assignment: a setter that wrote the text twice, or wrote
        // channel by channel, would show here, since equal texts are sent as well.
        EXPECT_EQ(observer.changes, 1);
        EXPECT_EQ(StringTranslator::stringFromState(property->state()), "#10203080");
    }
}

TEST_F(QmlColorSetters, AValueOfAnotherKindOnlyChangesTheWrapper)
{
    // With an integer in the property there is no text to write the colour to. The wrapper starts
    // from red (255, 0, 0), takes blue 255 and so holds (255, 0, 255), while the property keeps
    // its number.
    zem::refptr<Property> number =
        m_map->registerProperty("/GUI/Test/NotAColour", IntegerTranslator::createInitialState(3, 0, 10), true);
    QObjColorProperty wrapper(number.get());
    ChangeCounter observer(number.get());
    int changes = 0;
    QObject::connect(&wrapper, &QObjColorProperty::colorChanged, [&changes] { ++changes; });
    auto object = create("import QtQuick 2.12\nQtObject { Component.onCompleted: w.blue = 255 }", {{"w", &wrapper}});
    ASSERT_TRUE(object);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(wrapper.getColor(), QColor(255, 0, 255)); // red, the colour of a non-text, with blue
    EXPECT_EQ(observer.changes, 0);
    // The cast shows that the state is still an integer; a setter that replaced it with a colour
    // text would give null here.
    auto* integer = qobject_cast<IntegerTranslator*>(number->translator());
    ASSERT_NE(integer, nullptr);
    EXPECT_EQ(integer->value(), 3);
}

using QmlFontProperty = QmlWrapperFixture;

TEST_F(QmlFontProperty, ReadsTenFieldsAndAnEleventhAsTheStretch)
{
    // QFont's text form with ten fields: family, point size 13, no pixel size (-1), style hint,
    // weight 75 for bold, 1 for italic, then four flags that are off.
    const std::string ten = "DejaVu Sans,13,-1,5,75,1,0,0,0,0";
    struct Case
    {
        std::string text;
        int stretch;
    };
    // The stretch is held between 0 and 1000: 2000 becomes 1000 and -5 becomes 0. A field that is
    // no number also gives 0, which for QFont means any stretch. Without an eleventh field the
    // font keeps the stretch of a default QFont.
    const Case cases[] = {
        {ten, QFont().stretch()}, {ten + ",150", 150},           {ten + ",2000", 1000}, {ten + ",-5", 0},
        {ten + ",wide", 0},       {ten + ",150,Oblique,7", 150}, // fields after the eleventh are ignored
    };
    zem::refptr<Property> property = text("/GUI/Test/Font", ten);
    PellorFontProperty wrapper(property);
    auto object =
        create("import QtQuick 2.12\nQtObject { property font f: w.font; property string family: f.family;"
               " property real size: f.pointSize; property bool bold: f.bold; property bool italic: f.italic }",
               {{"w", &wrapper}});
    ASSERT_TRUE(object);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        setText("/GUI/Test/Font", c.text);
        EXPECT_EQ(wrapper.font().stretch(), c.stretch);
        EXPECT_EQ(object->property("family").toString(), "DejaVu Sans");
        EXPECT_EQ(object->property("size").toReal(), 13.0);
        EXPECT_TRUE(object->property("bold").toBool());
        EXPECT_TRUE(object->property("italic").toBool());
        // The style name field of QFont's own form never receives the stretch.
        EXPECT_TRUE(wrapper.font().styleName().isEmpty());
    }
}

TEST_F(QmlFontProperty, OtherValuesGiveTheDefaultFont)
{
    zem::refptr<Property> number =
        m_map->registerProperty("/GUI/Test/FontNumber", IntegerTranslator::createInitialState(3, 0, 10), true);
    PellorFontProperty wrapper(number);
    EXPECT_EQ(wrapper.font(), QFont());
    // A font wrapper may exist without a property, and QML can create one by itself as
    // FontProperty. A colour wrapper made that way is a fatal error, see
    // SkinsCannotCreateWrappers.
    PellorFontProperty none;
    EXPECT_EQ(none.font(), QFont());
}

TEST_F(QmlFontProperty, ParsesWeightsAndQuotedWords)
{
    PellorFontProperty wrapper;
    // Names match only in this spelling, so "bold" fails, and numbers count from 0 to 100
    // inclusive. Failure is -1 and not 0, because 0 is a weight: callers have to compare with -1.
    const std::pair<const char*, int> weights[] = {{"Light", 25}, {"Normal", 50}, {"DemiBold", 63}, {"Bold", 75},
                                                   {"Black", 87}, {"70", 70},     {"0", 0},         {"100", 100},
                                                   {"101", -1},   {"-1", -1},     {"bold", -1},     {"", -1}};
    for (const auto& [text, weight] : weights)
        EXPECT_EQ(wrapper.parseFontWeightString(QString::fromLatin1(text)), weight) << text;

    // White space separates words except inside quotes, and a quote may open in the middle of a
    // word, so x"y z" w gives "xy z" and "w". After a closing quote only white space or the end
    // may follow. A breach of that, or a quote left open, empties the whole result, even of words
    // already read: a "b loses its "a". An empty list therefore means either bad input or no
    // words.
    const std::pair<const char*, QStringList> quoted[] = {
        {"a b \"c d\"", {"a", "b", "c d"}},
        {"  a\t b  ", {"a", "b"}},
        {"x\"y z\" w", {"xy z", "w"}},
        {"\"\" a", {"", "a"}},
        {"\"c d\"e", {}},
        {"a \"b", {}},
        {"", {}},
    };
    for (const auto& [text, words] : quoted)
        EXPECT_EQ(wrapper.parseQuotedString(QString::fromLatin1(text)), words) << text;
}

/** What a view hears from a list model. */
struct ModelLog
{
    // The lambdas hold this, and the connections are not cut when the log goes. So a log must stay
    // where it was made, and its model must not change after the log's end. Other signals, such as
    // dataChanged(), are not recorded: an empty list of events only says that no row came or went
    // and nothing was reset.
    explicit ModelLog(QAbstractItemModel& model)
    {
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, [this](const QModelIndex&, int first, int last) {
            events.push_back(QStringLiteral("insert %1-%2").arg(first).arg(last));
        });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [this](const QModelIndex&, int first, int last) {
            events.push_back(QStringLiteral("remove %1-%2").arg(first).arg(last));
        });
        QObject::connect(&model, &QAbstractItemModel::modelReset,
                         [this] { events.push_back(QStringLiteral("reset")); });
    }
    QStringList events;
};

using QmlListModels = QmlWrapperFixture;

TEST_F(QmlListModels, ChildListRowsChangeOneByOne)
{
    struct Case
    {
        QStringList before;
        QStringList after;
        QStringList events;
    };
    // Removals are told one row at a time, counted in the list as it then stands: from a, b, c to
    // c, row 0 goes twice, since b has moved up to 0. From a, b, c to c, a the same two removals
    // leave c, but the a now wanted behind it is not just added: after removals that do not reach
    // the new list the model resets. Going to or from an empty list is a reset too.
    const Case cases[] = {
        {{"a", "b", "c"}, {"a", "c"}, {"remove 1-1"}},
        {{"a", "b", "c"}, {"a", "b", "c", "d"}, {"insert 3-3"}},
        {{"a", "b", "c"}, {"c"}, {"remove 0-0", "remove 0-0"}},
        {{"a", "b", "c"}, {"a", "b", "c"}, {}},
        // Same length, other names: the rows are replaced.
        {{"a", "b", "c"}, {"x", "y", "z"}, {"reset"}},
        // Longer or shorter, but not by adding at the end or removing.
        {{"a", "b"}, {"x", "y", "z"}, {"reset"}},
        {{"a", "b", "c"}, {"c", "a"}, {"remove 0-0", "remove 0-0", "reset"}},
        {{"a", "b", "c"}, {}, {"reset"}},
        {{}, {"a"}, {"reset"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.before.join(',') + " -> " + c.after.join(',')));
        zem::refptr<Property> list = children("/GUI/Test/Children", c.before);
        QObjProperty wrapper(list.get());
        // In "rows: rows" the right-hand name finds the Repeater's id before the item's own
        // property, so the binding does not refer to itself. The delegate reads "display", the QML
        // name of Qt's display role.
        auto object = create("import QtQuick 2.12\nimport Pellor 1.0\n"
                             "Item { property Item rows: rows\n"
                             " Repeater { id: rows; model: PellorChildListPropertyModel { stateProperty: w }\n"
                             "  delegate: Item { property string name: display } } }",
                             {{"w", &wrapper}});
        ASSERT_TRUE(object);
        auto* repeater = object->property("rows").value<QQuickItem*>();
        ASSERT_NE(repeater, nullptr);
        auto* model = repeater->property("model").value<PellorChildListPropertyModel*>();
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->stringList(), c.before);
        // Attached only after the first filling, so the log holds nothing but the change under
        // test.
        ModelLog log(*model);
        // The model's signals come during this call, which is why the log can be compared without
        // running the event loop.
        setChildren("/GUI/Test/Children", c.after);
        EXPECT_EQ(log.events, c.events);
        EXPECT_EQ(model->stringList(), c.after);
        // What the view shows.
        QStringList shown;
        // The Repeater's C++ class is not in Qt's public headers, so count and itemAt() are
        // reached by name through the meta-object.
        for (int i = 0; i < repeater->property("count").toInt(); ++i) {
            QQuickItem* row = nullptr;
            QMetaObject::invokeMethod(repeater, "itemAt", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, i));
            ASSERT_NE(row, nullptr);
            shown << row->property("name").toString();
        }
        // Comparing the delegates as well catches signals that do not fit the rows: a view that
        // followed wrong row numbers would show other names even with the model's list correct.
        EXPECT_EQ(shown, c.after);
    }
}

TEST_F(QmlListModels, StringListRowsAreReplacedWhole)
{
    zem::refptr<Property> list = m_map->registerProperty(
        "/GUI/Test/List", StringListTranslator::createInitialState(0, 0, QStringList {"one", "two"}), true);
    QObjProperty wrapper(list.get());
    PellorStringListPropertyModel model;
    int assigned = 0;
    QObject::connect(&model, &PropertyListModel::statePropertyChanged, [&assigned] { ++assigned; });
    model.setStateProperty(&wrapper);
    EXPECT_EQ(model.stringList(), QStringList({"one", "two"}));
    // The same wrapper again is no change: assigned stays at 1.
    model.setStateProperty(&wrapper);
    EXPECT_EQ(assigned, 1);

    ModelLog log(model);
    m_map->stateReplace("/GUI/Test/List", StringListTranslator::createInitialState(1, 0, QStringList {"one", "three"}));
    // Although "one" stays in place, the rows are not compared one by one as the child list model
    // does; a changed list is a reset.
    EXPECT_EQ(log.events, QStringList {"reset"});
    EXPECT_EQ(model.stringList(), QStringList({"one", "three"}));

    // A text in place of the list leaves the rows; so does taking the wrapper away.
    setText("/GUI/Test/List", "loose");
    EXPECT_EQ(model.stringList(), QStringList({"one", "three"}));
    // Taking the wrapper away counts as a change, so the signal comes a second time.
    model.setStateProperty(nullptr);
    EXPECT_EQ(assigned, 2);
    EXPECT_EQ(model.stringList(), QStringList({"one", "three"}));
}

TEST_F(QmlListModels, ModelsFollowTheWrapperTheyAreGiven)
{
    zem::refptr<Property> first = children("/GUI/Test/First", {"a"});
    zem::refptr<Property> second = children("/GUI/Test/Second", {"b", "c"});
    QObjProperty firstWrapper(first.get());
    // Held by pointer so that it can be destroyed in the middle of the test, while the model and
    // the property stay.
    auto secondWrapper = std::make_unique<QObjProperty>(second.get());
    PellorChildListPropertyModel model;
    model.setStateProperty(&firstWrapper);
    EXPECT_EQ(model.stringList(), QStringList {"a"});
    model.setStateProperty(secondWrapper.get());
    EXPECT_EQ(model.stringList(), QStringList({"b", "c"}));
    // After the switch the first property must have lost its observer, or its new names would
    // overwrite the second's rows.
    setChildren("/GUI/Test/First", {"z"});
    EXPECT_EQ(model.stringList(), QStringList({"b", "c"}));
    // The wrapper goes first: the model never touches it again, and still lets go of its property.
    secondWrapper.reset();
    EXPECT_EQ(model.stateProperty(), nullptr);
    // The rows still follow: the model listens to the property directly and used the wrapper only
    // to find it.
    setChildren("/GUI/Test/Second", {"b"});
    EXPECT_EQ(model.stringList(), QStringList {"b"});
}

using QmlPropertyWrapper = QmlWrapperFixture;

TEST_F(QmlPropertyWrapper, ShowsTranslatorTypeAndPath)
{
    Property* later = m_map->getProperty("/GUI/Test/Unset");
    QObjProperty wrapper(later);
    // The test of the type must stand before w.translator.string. Until a value arrives the
    // translator is null, and reading a member of null would log a warning, which TearDown() turns
    // into a failure. The 7 is StringTranslator::TypeCode, written as a number because the QML
    // text cannot see the C++ constant.
    auto object =
        create("import QtQuick 2.12\nQtObject { property int type: w.translatorType; property string path: w.path;"
               " property bool hasTranslator: w.translator !== null;"
               " property string text: w.translatorType === 7 ? w.translator.string : \"\" }",
               {{"w", &wrapper}});
    ASSERT_TRUE(object);
    EXPECT_EQ(object->property("type").toInt(), -1);
    // The path is known before there is any value; only the type, -1, tells that none has come.
    EXPECT_EQ(object->property("path").toString(), "/GUI/Test/Unset");
    EXPECT_FALSE(object->property("hasTranslator").toBool());

    setText("/GUI/Test/Unset", "now");
    EXPECT_EQ(object->property("type").toInt(), StringTranslator::TypeCode);
    EXPECT_TRUE(object->property("hasTranslator").toBool());
    EXPECT_EQ(object->property("text").toString(), "now");

    setChildren("/GUI/Test/Unset", {"x"});
    EXPECT_EQ(object->property("type").toInt(), ChildListTranslator::TypeCode);
}

TEST_F(QmlPropertyWrapper, SkinsCannotCreateWrappers)
{
    for (const char* type : {"QObjProperty", "QObjColorProperty"}) {
        SCOPED_TRACE(type);
        QQmlComponent component(&m_engine);
        component.setData(QByteArray("import Pellor 1.0\n") + type + " {}", QUrl());
        EXPECT_FALSE(component.isReady());
        // The component already fails to compile, with the reason given at registration as its
        // error. A type that was simply unknown would also not be ready, so the text is checked
        // too.
        EXPECT_TRUE(component.errorString().contains("only around a property")) << qPrintable(component.errorString());
    }
    // Nor can the program make one without a property.
    const bool aborts = Pellor::setFatalErrorsAbort(false);
    {
        QObjColorProperty orphan;
        EXPECT_EQ(m_log.count(QStringLiteral("FATAL ERROR!!!")), 1);
        // The message was wanted; left in the log it would fail the test in TearDown().
        m_log.clear();
        EXPECT_EQ(orphan.property(), nullptr);
        EXPECT_EQ(orphan.getColor(), QColor(Qt::red));
    }
    Pellor::setFatalErrorsAbort(aborts);
}

TEST_F(QmlPropertyWrapper, ChangesOnAnotherThreadReachBindingsOnTheGuiThread)
{
    zem::refptr<Property> colour = text("/GUI/Test/Threaded/Colour", "#000000");
    zem::refptr<Property> font = text("/GUI/Test/Threaded/Font", "DejaVu Sans,10,-1,5,50,0,0,0,0,0");
    zem::refptr<Property> list = children("/GUI/Test/Threaded/Children", {"a"});
    QObjColorProperty colourWrapper(colour.get());
    PellorFontProperty fontWrapper(font);
    QObjProperty listWrapper(list.get());
    auto object = create("import QtQuick 2.12\nimport Pellor 1.0\n"
                         "QtObject { property int red: c.red; property real size: f.font.pointSize;"
                         " property QtObject model: PellorChildListPropertyModel { stateProperty: l } }",
                         {{"c", &colourWrapper}, {"f", &fontWrapper}, {"l", &listWrapper}});
    ASSERT_TRUE(object);
    auto* model = object->property("model").value<PellorChildListPropertyModel*>();
    ASSERT_NE(model, nullptr);

    QThread* gui = QThread::currentThread();
    std::vector<QThread*> signalledOn;
    // Connected without a receiver object, so Qt calls it directly on whichever thread emits. What
    // it records is the emitting thread itself, not one the call was handed over to.
    auto record = [&signalledOn] { signalledOn.push_back(QThread::currentThread()); };
    QObject::connect(&colourWrapper, &QObjColorProperty::colorChanged, record);
    QObject::connect(&fontWrapper, &PellorFontProperty::fontChanged, record);
    QObject::connect(model, &QAbstractItemModel::modelReset, record);
    QObject::connect(model, &QAbstractItemModel::rowsInserted, record);

    // QColor::name() gives "#rrggbb", so the last of these texts is "#c80000" for red 200. The
    // replacements run on this thread, observers included, while the wrappers belong to the GUI
    // thread.
    std::thread worker([this] {
        for (int red = 1; red <= 200; ++red)
            setText("/GUI/Test/Threaded/Colour", QColor(red, 0, 0).name().toStdString());
        setText("/GUI/Test/Threaded/Font", "DejaVu Sans,17,-1,5,50,0,0,0,0,0,120");
        setChildren("/GUI/Test/Threaded/Children", {"a", "b"});
    });
    // The GUI thread stands still here until the worker is done, so nothing it has to deliver gets
    // through in the meantime. The signals come once waitFor() runs the event loop.
    worker.join();
    // Three separate waits, because nothing here promises the order in which the three properties
    // arrive.
    EXPECT_TRUE(waitFor([&] { return object->property("red").toInt() == 200; }));
    EXPECT_TRUE(waitFor([&] { return object->property("size").toReal() == 17.0; }));
    EXPECT_TRUE(waitFor([&] { return model->stringList() == QStringList({"a", "b"}); }));
    EXPECT_EQ(fontWrapper.font().stretch(), 120);
    // Without this the loop below would pass on an empty list and prove nothing.
    ASSERT_FALSE(signalledOn.empty());
    for (QThread* thread : signalledOn)
        EXPECT_EQ(thread, gui);
    // Two hundred changes in a row coalesce: the GUI thread reads the property afresh each time.
    EXPECT_LT(signalledOn.size(), 200u);
}

/** The one file dialog on the screen, or null. */
QFileDialog* shownFileDialog()
{
    QFileDialog* shown = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // Hidden dialogs are passed over, such as one that is closed but not yet deleted.
        if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog != nullptr && dialog->isVisible()) {
            EXPECT_EQ(shown, nullptr) << "one dialog at a time";
            shown = dialog;
        }
    }
    return shown;
}

TEST(QmlFileDialog, ReportsTheChosenFileAndNothingWhenCancelled)
{
    // QTemporaryDir replaces the X's with random characters and removes the folder with its
    // content when the test ends.
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/zorvane-dialog-XXXXXX"));
    const QString playlist = folder.filePath(QStringLiteral("set.m3u"));
    {
        // The file may be empty but has to exist, because a dialog in ExistingFile mode does not
        // accept a missing one. The block closes it before the dialog looks.
        QFile file(playlist);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    PellorFileDialog opener;
    opener.directory = folder.path();
    opener.filter = QStringLiteral("Playlist (*.m3u)");
    QStringList chosen;
    QObject::connect(&opener, &PellorFileDialog::finished, [&chosen](const QString& file) { chosen << file; });

    // Chosen: the path is reported, and the dialog goes once closed.
    opener.openFile();
    // A QPointer becomes null when the dialog is deleted, which is how the test sees later that it
    // has gone.
    QPointer<QFileDialog> dialog = shownFileDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Open File"));
    // Modal (QDialog::open() makes it window-modal while it shows, as it always did).
    EXPECT_TRUE(dialog->isModal());
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
    // Canonical paths, since the temporary folder may be reached through a symbolic link.
    EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(folder.path()).canonicalPath());
    EXPECT_EQ(dialog->nameFilters(), QStringList {"Playlist (*.m3u)"});
    dialog->selectFile(playlist);
    QMetaObject::invokeMethod(dialog, "accept"); // a slot, protected in C++
    // deleteLater() only posts an event, and no event loop is running here to deliver it. Sending
    // the pending deletions by hand takes the dialog away now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dialog);
    // ASSERT, because front() on an empty list is undefined.
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(QFileInfo(chosen.front()).canonicalFilePath(), QFileInfo(playlist).canonicalFilePath());

    // Cancelled: nothing is reported; a caption of its own is the title.
    opener.caption = QStringLiteral("Load Playlist");
    opener.openFile();
    dialog = shownFileDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Load Playlist"));
    dialog->reject();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dialog);
    // Still only the file from the first dialog: the counter would be 2 had cancelling reported
    // even an empty path.
    EXPECT_EQ(chosen.size(), 1);
}

} // namespace QmlPropertyWrappersTest_cpp

int main(int argc, char** argv)
{
    // The file dialog is a widget and needs a QApplication; a QGuiApplication would do for the QML
    // tests alone.
    return testsupport::runGuiTests(argc, argv, testsupport::GuiApplication::Widgets);
}
