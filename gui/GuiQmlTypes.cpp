/*
 * Makes the C++ GUI items available to QML by giving each class a name in one module. QML that
 * imports the module needs this registration to have run first. Nothing is instantiated here; the
 * QML engine creates the items later.
 */
#include "gui/GuiQmlTypes.h"

#include "gui/dragdrop/QmlDragZone.h"
#include "gui/dragdrop/QmlDropZone.h"
#include "gui/dragdrop/QmlFileDragZone.h"
#include "gui/marker/SVGMarker.h"
#include "gui/meter/ScalableSVGMeter.h"
#include "gui/mouse/CursorHidingMouseArea.h"
#include "gui/mouse/DeclarativeMouseAndWheelArea.h"
#include "gui/rectangle/ScalableRectangle.h"
#include "gui/svg/DeclarativeSvgDocument.h"
#include "gui/svg/DeclarativeSvgItem.h"
#include "gui/text/ScalableText.h"
#include "gui/text/ScalableTextInput.h"
#include "gui/text/TempoTextEdit.h"
#include "gui/text/ZemDeclarativeFont.h"

#include "gui/waveform/QmlWaveformOverviewWidget.h"
#include "gui/waveform/QmlWaveformWidget.h"

#include <QtQml>

void Pellor::registerGuiQmlTypes()
{
    // The flag lasts for the whole process, as the registrations do, so a second QML engine finds
    // the same types.
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    const char* const uri = "Pellor";
    // The numbers are the major and minor version, so QML writes "import Pellor 1.0"; the last
    // argument is the type name it uses.
    qmlRegisterType<QmlWaveformWidget>(uri, 1, 0, "QmlWaveformWidget");
    qmlRegisterType<QmlWaveformOverviewWidget>(uri, 1, 0, "QmlWaveformOverviewWidget");
    qmlRegisterType<SVGMarker>(uri, 1, 0, "SVGMarker");
    // Here the QML name differs from the class name: QML depends on the text, so the class can be
    // renamed without touching it.
    qmlRegisterType<DeclarativeSvgDocument>(uri, 1, 0, "SvgDocument");
    qmlRegisterType<DeclarativeSvgItem>(uri, 1, 0, "SvgItem");
    qmlRegisterType<ScalableRectangle>(uri, 1, 0, "ScalableRectangle");
    qmlRegisterType<ScalableSVGMeter>(uri, 1, 0, "ScalableSVGMeter");
    qmlRegisterType<QmlDropZone>(uri, 1, 0, "DropZone");
    qmlRegisterType<QmlDragZone>(uri, 1, 0, "DragZone");
    qmlRegisterType<QmlFileDragZone>(uri, 1, 0, "FileDragZone");
    qmlRegisterType<ScalableText>(uri, 1, 0, "ScalableText");
    qmlRegisterType<ScalableTextInput>(uri, 1, 0, "ScalableTextInput");
    qmlRegisterType<TempoTextEdit>(uri, 1, 0, "PellorTempoTextEdit");
    qmlRegisterType<ZemDeclarativeFont>(uri, 1, 0, "ZEMFont");
    qmlRegisterType<CursorHidingMouseArea>(uri, 1, 0, "CursorHidingMouseArea");
    qmlRegisterType<DeclarativeMouseAndWheelArea>(uri, 1, 0, "DeclarativeMouseAndWheelArea");
}
