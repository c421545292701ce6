/*
 * Collects the program's QML registrations and carries them out in a single pass. The two slots
 * hold functions that libraries built later supply through the setters; patchQml() calls whichever
 * are filled and registers this library's own types between them. A hook set after that pass is
 * stored but not run.
 */
#include "app/qml/PatchQml.h"

#include "app/qml/PellorChildListPropertyModel.h"
#include "app/qml/PellorFontProperty.h"
#include "app/qml/PellorStringListPropertyModel.h"
#include "app/qml/QObjColorProperty.h"
#include "app/qml/QObjProperty.h"
#include "controls/waveform/WaveformSampler.h"
#include "foundation/translators/TranslatorFactory.h"

#include <QUrl>
#include <QtQml>

#include <atomic>

// The effects' documents (app/qml/effects), compiled into the library.
int qInitResources_Effects();

namespace {
std::atomic<Pellor::QmlRegistration> guiItemsRegistration {nullptr};
std::atomic<Pellor::QmlRegistration> browserRegistration {nullptr};

void registerEffect(const char* name)
{
    // The name serves both as QML type and as file name: "Blur" loads qrc:/Effects/Blur.qml, so
    // the two must match exactly.
    qmlRegisterType(QUrl(QStringLiteral("qrc:/Effects/%1.qml").arg(QLatin1String(name))), "Effects", 1, 0, name);
}
} // namespace

void Pellor::setGuiItemsRegistration(QmlRegistration registration)
{
    guiItemsRegistration = registration;
}

void Pellor::setBrowserRegistration(QmlRegistration registration)
{
    browserRegistration = registration;
}

void patchQml()
{
    // The exchange sets the flag and returns its old value in one step, so only the first caller
    // goes on.
    static std::atomic<bool> patched {false};
    if (patched.exchange(true))
        return;
    // The GUI items first: the module lists its rows in this order.
    if (Pellor::QmlRegistration registerItems = guiItemsRegistration)
        registerItems();
    // The deck controls register their waveform store themselves; a second request is a no-op.
    WaveformSampler::registerQmlType();

    // The engine gives this text as the error when a document tries to create either wrapper
    // itself.
    const QString wrapped =
        QStringLiteral("A property wrapper exists only around a property; the script root makes it");
    qmlRegisterUncreatableType<QObjProperty>("Pellor", 1, 0, "QObjProperty", wrapped);
    qmlRegisterUncreatableType<QObjColorProperty>("Pellor", 1, 0, "QObjColorProperty", wrapped);
    qmlRegisterType<PellorFontProperty>("Pellor", 1, 0, "FontProperty");
    qmlRegisterType<PellorStringListPropertyModel>("Pellor", 1, 0, "PellorStringListPropertyModel");
    qmlRegisterType<PellorChildListPropertyModel>("Pellor", 1, 0, "PellorChildListPropertyModel");
    TranslatorFactory::registerQmlTypes();

    if (Pellor::QmlRegistration registerBrowser = browserRegistration)
        registerBrowser();

    // The explicit call keeps the documents available under qrc:/ even where linking a static
    // library would drop an unreferenced initialiser.
    qInitResources_Effects();
    for (const char* effect : {"Blur", "Colorize", "DropShadow", "Opacity"})
        registerEffect(effect);
}
