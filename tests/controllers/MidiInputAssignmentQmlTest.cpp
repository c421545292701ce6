// A mapping editor's QML binds to a MIDI input assignment: it shows a field,
// writes it back through the translator and hears the record change.
#include "controllers/assignments/MIDIInputAssignmentTranslator.h"
#include "controllers/assignments/PellorStateMap.h"
#include "controllers/assignments/PellorTranslatorFactory.h"
#include "foundation/translators/TranslatorFactory.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>

#include <gtest/gtest.h>

#include <memory>

namespace MidiInputAssignmentQmlTest_cpp {

// The script needs a context object named t, which has to be set before the component is created.
// The properties index and fineShown are bindings on t, so they follow its change signals without
// further calls, and changes counts each run of onChanged. The function type assigns to t rather
// than to index, because assigning to index would replace its binding and the later check for "64"
// would no longer show a round trip.
constexpr const char* editorSource = R"(import QtQml 2.0
QtObject {
    property string index: t.msgIndexText
    property bool fineShown: t.show_indexFine
    property int changes: 0
    property Connections watch: Connections {
        target: t
        function onChanged() { changes += 1 }
    }
    function type(text) { t.msgIndexText = text }
}
)";

TEST(MidiInputAssignmentQml, EditorShowsAndWritesTheIndexText)
{
    TranslatorFactory::registerQmlTypes();
    zem::refptr<PellorTranslatorFactory> factory(new PellorTranslatorFactory);
    zem::refptr<PellorStateMap> map(new PellorStateMap(factory.get()));
    Property* property = map->getProperty("/Engine/Device1/Assignment1");
    property->replace(MIDIInputAssignmentTranslator::createInitialState(), false);
    auto* translator = dynamic_cast<MIDIInputAssignmentTranslator*>(property->translator());
    ASSERT_NE(translator, nullptr);

    // Declared after the map, the engine and the editor are destroyed first, so no binding
    // outlives the translator it reads.
    QQmlEngine engine;
    engine.rootContext()->setContextProperty("t", translator);
    QQmlComponent component(&engine);
    component.setData(editorSource, QUrl());
    // A script that fails to compile leaves the pointer null, and the assertion below then prints
    // the QML errors.
    std::unique_ptr<QObject> editor(component.isReady() ? component.create() : nullptr);
    ASSERT_TRUE(editor) << component.errorString().toStdString();
    EXPECT_EQ(editor->property("index").toString(), "36");
    EXPECT_FALSE(editor->property("fineShown").toBool());

    // Functions written in QML take their arguments as QVariant, so the string has to be wrapped
    // or the call finds no match.
    QMetaObject::invokeMethod(editor.get(), "type", Q_ARG(QVariant, QVariant(QStringLiteral("64"))));
    EXPECT_EQ(translator->msgIndex(), 64);
    EXPECT_EQ(editor->property("index").toString(), "64");
    // Only a lower bound is checked, so one write may raise more than one signal.
    EXPECT_GE(editor->property("changes").toInt(), 1);

    // A change from elsewhere (the assignment file, learn) reaches the editor too.
    translator->setMsgType(2);
    // The flag was false while the message type was still the initial 0.
    EXPECT_TRUE(editor->property("fineShown").toBool());
}

} // namespace MidiInputAssignmentQmlTest_cpp
