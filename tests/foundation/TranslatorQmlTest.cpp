// QML's view of translators: bindings follow the typed values, a binding can
// change a value through its translator, and skins cannot create one.
#include "tests/foundation/support/TranslatorFixture.h"

#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>

#include <gtest/gtest.h>

#include <memory>

using namespace translatortest;

namespace {

class TranslatorQml : public TranslatorFixture
{
protected:
    // Runs once for each test, because gtest builds a new fixture every time, so registering the
    // types repeatedly has to be harmless.
    TranslatorQml() { TranslatorFactory::registerQmlTypes(); }

    /** An object made from QML source with t as context property, or null (errors go to *errors). */
    std::unique_ptr<QObject> create(const QByteArray& source, QObject* t, QString* errors = nullptr)
    {
        // Must come before create(), since the bindings are evaluated while the object is being
        // built and look up t then.
        engine.rootContext()->setContextProperty("t", t);
        QQmlComponent component(&engine);
        component.setData(source, QUrl());
        if (errors != nullptr)
            *errors = component.errorString();
        // A component with errors is not ready and gives null here, while the caller still gets
        // the reason through errors.
        std::unique_ptr<QObject> object(component.isReady() ? component.create() : nullptr);
        return object;
    }

    // As a member of the derived class the engine is destroyed before the base fixture, and after
    // the objects that the test bodies hold.
    QQmlEngine engine;
};

TEST_F(TranslatorQml, BindingsFollowTheTypedValue)
{
    QString errors;
    Property* property = nullptr;
    auto* translator =
        make<TwoStateTranslator>(TwoStateTranslator::createInitialState(false, false, "OFF", "ON"), &property);
    ASSERT_NE(translator, nullptr);
    auto object = create("import QtQml 2.0\nQtObject { property bool on: t.state; property string text: t.string }",
                         translator, &errors);
    ASSERT_TRUE(object) << errors.toStdString();
    EXPECT_FALSE(object->property("on").toBool());
    EXPECT_EQ(object->property("text").toString(), "OFF");

    // Only the state is replaced, the code stays the same. The bindings refer to the translator
    // passed as t, so that object has to stay and signal the change.
    property->replace(TwoStateTranslator::createInitialState(true, false, "OFF", "ON"), false);
    EXPECT_TRUE(object->property("on").toBool());
    EXPECT_EQ(object->property("text").toString(), "ON");
}

TEST_F(TranslatorQml, AssignmentFromQmlChangesTheProperty)
{
    QString errors;
    Property* property = nullptr;
    auto* translator = make<StringTranslator>(StringTranslator::createInitialState("before", false), &property);
    ASSERT_NE(translator, nullptr);
    auto object = create("import QtQml 2.0\nQtObject { function set() { t.string = \"after\" } }", translator, &errors);
    ASSERT_TRUE(object) << errors.toStdString();
    // The function runs in this thread before the call returns, so the result can be checked right
    // away.
    QMetaObject::invokeMethod(object.get(), "set");
    EXPECT_EQ(translator->string(), "after");
}

TEST_F(TranslatorQml, SkinsCannotCreateATranslator)
{
    FatalErrorsRefused refused;
    QString errors;
    auto object = create("import Pellor 1.0\nTranslator {}", nullptr, &errors);
    EXPECT_FALSE(object);
    // QML reports the refusal while it processes the source, so it shows in the component's error
    // text and no object is made.
    EXPECT_TRUE(errors.contains("made by the property tree")) << errors.toStdString();
}

TEST_F(TranslatorQml, TheEngineNeverOwnsATranslator)
{
    auto* translator = make<StringTranslator>(StringTranslator::createInitialState("x", false));
    ASSERT_NE(translator, nullptr);
    // With JavaScript ownership the garbage collector could delete a translator that its property
    // still uses.
    EXPECT_EQ(QQmlEngine::objectOwnership(translator), QQmlEngine::CppOwnership);
}

} // namespace
