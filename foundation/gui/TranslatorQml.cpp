// The QML side of the translators: their types in the "Pellor" module and
// their ownership, kept out of the core library so the engine links no QML.
#include "foundation/translators/TranslatorFactory.h"

#include "foundation/translators/ActionHoldTranslator.h"
#include "foundation/translators/ActionTriggerTranslator.h"
#include "foundation/translators/BiLinearTranslator.h"
#include "foundation/translators/BufferTranslator.h"
#include "foundation/translators/ByteArrayTranslator.h"
#include "foundation/translators/ChildListTranslator.h"
#include "foundation/translators/DeltaActionTranslator.h"
#include "foundation/translators/DoubleTranslator.h"
#include "foundation/translators/IntegerTranslator.h"
#include "foundation/translators/MeterTranslator.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/PingTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TimeCodeLengthTranslator.h"
#include "foundation/translators/TimeCodeTranslator.h"
#include "foundation/translators/TimeTranslator.h"
#include "foundation/translators/Translator.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "foundation/translators/WzParamTranslator.h"

#include <QtQml>

#include <atomic>

namespace {
// Passed on as a plain function pointer, so it can keep no state and works only on the object it
// is given.
void keepInCppOwnership(QObject* translator)
{
    // By default a parentless QObject that an invokable method returns to QML falls to the
    // JavaScript engine, whose garbage collector may then delete it. Setting the ownership
    // explicitly rules that out, so the lifetime stays with the C++ side.
    QQmlEngine::setObjectOwnership(translator, QQmlEngine::CppOwnership);
}
} // namespace

// Must run before QML that imports the module and names Translator is loaded, since the engine
// resolves type names at load time.
void TranslatorFactory::registerQmlTypes()
{
    // exchange() returns the former value: the first call reads false and goes on, a later one
    // reads true and leaves. The hook and the types are thus set up once per process.
    static std::atomic<bool> registered {false};
    if (registered.exchange(true))
        return;
    Translator::setCreationHook(&keepInCppOwnership);
    // QML may use the name Translator, for example as the type of a property, but an attempt to
    // instantiate it fails with this message.
    qmlRegisterUncreatableType<Translator>(
        "Pellor", 1, 0, "Translator",
        QStringLiteral("A translator belongs to a property and is made by the property tree"));
    // Anonymous types get no name in QML, so a document can neither create nor name them, yet the
    // engine knows their properties and methods when C++ hands it such an object.
    qmlRegisterAnonymousType<NormalizedFloatTranslator>("Pellor", 1);
    qmlRegisterAnonymousType<TwoStateTranslator>("Pellor", 1);
    qmlRegisterAnonymousType<ActionHoldTranslator>("Pellor", 1);
    qmlRegisterAnonymousType<ActionTriggerTranslator>("Pellor", 1);
    qmlRegisterAnonymousType<StringListTranslator>("Pellor", 1);
    qmlRegisterAnonymousType<ChildListTranslator>("Pellor", 1);
    qmlRegisterAnonymousType<DeltaActionTranslator>("Pellor", 1);
    qmlRegisterAnonymousType<StringTranslator>("Pellor", 1);
    qmlRegisterAnonymousType<PingTranslator>("Pellor", 1);
    qmlRegisterAnonymousType<IntegerTranslator>("Pellor", 1);
    qmlRegisterAnonymousType<BiLinearTranslator>("Pellor", 1);
    qmlRegisterAnonymousType<TimeTranslator>("Pellor", 1);
    qmlRegisterAnonymousType<MeterTranslator>("Pellor", 1);
    qmlRegisterAnonymousType<DoubleTranslator>("Pellor", 1);
    qmlRegisterAnonymousType<ByteArrayTranslator>("Pellor", 1);
    qmlRegisterAnonymousType<TimeCodeTranslator>("Pellor", 1);
    qmlRegisterAnonymousType<TimeCodeLengthTranslator>("Pellor", 1);
    qmlRegisterAnonymousType<BufferTranslator>("Pellor", 1);
    qmlRegisterAnonymousType<WzParamTranslator>("Pellor", 1);
}
