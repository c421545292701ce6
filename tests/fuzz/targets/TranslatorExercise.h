#pragma once
// Drives one translator through everything it reads from its property's
// State: its Qt properties and getters, its controller interfaces, and the
// setters that build change messages from the current value.
#include "foundation/translators/ExternalControllerTranslator.h"
#include "foundation/translators/ExternalTimeControllerTranslator.h"
#include "foundation/translators/Translator.h"
#include "tests/fuzz/targets/FuzzInput.h"

#include <QMetaMethod>
#include <QMetaObject>
#include <QMetaProperty>
#include <QVariant>

namespace fuzztargets {

/** Reads every Qt property and calls every public slot or invokable without
    arguments (the getters the QML side binds to). */
inline void readThroughMetaObject(Translator* translator)
{
    const QMetaObject* meta = translator->metaObject();
    for (int i = QObject::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i)
        meta->property(i).read(translator);
    for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.access() != QMetaMethod::Public || method.parameterCount() != 0
            || (method.methodType() != QMetaMethod::Slot && method.methodType() != QMetaMethod::Method))
            continue;
        if (method.returnType() == QMetaType::Void) {
            method.invoke(translator, Qt::DirectConnection);
            continue;
        }
        if (method.returnType() == QMetaType::UnknownType)
            continue;
        QVariant result(method.returnType(), nullptr);
        method.invoke(translator, Qt::DirectConnection, QGenericReturnArgument(method.typeName(), result.data()));
    }
}

/** Reads the translator's value every way there is. */
inline void readTranslator(Translator* translator)
{
    if (translator == nullptr)
        return;
    translator->string();
    translator->toString();
    if (auto* controller = dynamic_cast<ExternalControllerTranslator*>(translator)) {
        controller->value();
        controller->defaultValue();
        controller->getType();
        controller->getText();
        controller->lastChangeType();
        controller->flashing();
        controller->editable();
        controller->unnormalized();
        controller->learnedExpression();
    }
    if (auto* time = dynamic_cast<ExternalTimeControllerTranslator*>(translator)) {
        int hours = 0, minutes = 0, seconds = 0, frames = 0;
        time->getTime(&hours, &minutes, &seconds, &frames);
        time->flashing();
    }
    readThroughMetaObject(translator);
}

/** Calls the setters that build change messages from the current value, with
    arguments taken from input. */
inline void driveTranslator(Translator* translator, InputCursor& input)
{
    if (translator == nullptr)
        return;
    if (auto* controller = dynamic_cast<ExternalControllerTranslator*>(translator)) {
        controller->setValue(input.f32(), input.u32(), input.byte());
        controller->incValue(input.f32(), input.f32(), input.f32(), input.byte() & 1);
        controller->decValue(input.f32(), input.f32(), input.f32(), input.byte() & 1);
        controller->storeState();
        controller->setValueToDefault();
        controller->restoreState();
        controller->setFlashing(input.byte() & 1);
        controller->setEditable(input.byte() & 1);
        controller->setShowSoft(input.byte() & 1);
        controller->resetSoftTakeOver();
        controller->setLearnedExpression(QString::fromUtf8(input.take(input.byte() % 32)));
    }
    if (auto* time = dynamic_cast<ExternalTimeControllerTranslator*>(translator)) {
        time->setTime(input.i32(), input.i32(), input.i32(), input.i32());
        time->setFlashing(input.byte() & 1);
    }
    translator->resetNonValueRelated();
}

} // namespace fuzztargets
