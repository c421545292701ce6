#include "gui/GuiQmlTypes.h"

#include "gui/marker/SVGMarker.h"
#include "gui/svg/DeclarativeSvgDocument.h"
#include "gui/svg/DeclarativeSvgItem.h"

#include "gui/waveform/QmlWaveformWidget.h"

#include <QtQml>

void Pellor::registerGuiQmlTypes()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    const char* const uri = "Pellor";
    qmlRegisterType<QmlWaveformWidget>(uri, 1, 0, "QmlWaveformWidget");
    qmlRegisterType<SVGMarker>(uri, 1, 0, "SVGMarker");
    qmlRegisterType<DeclarativeSvgDocument>(uri, 1, 0, "SvgDocument");
    qmlRegisterType<DeclarativeSvgItem>(uri, 1, 0, "SvgItem");
}
