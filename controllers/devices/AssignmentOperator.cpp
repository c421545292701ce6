#include "controllers/devices/AssignmentOperator.h"

#include "controllers/devices/ControllerDeviceHandler.h"
#include "foundation/base/Node.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/StringListTranslator.h"

#include <QStringList>

#include <algorithm>
#include <utility>

AssignmentOperator::AssignmentOperator(zem::Node* parent, StateMap* map, ControllerDeviceHandler* handler)
    : PellorNode(parent, "AssignmentOperator", map, nullptr)
    , m_handler(handler)
{
    if (map != nullptr)
        m_controllerDevices =
            registerProperty("ControllerDevices", StringListTranslator::createInitialState(0, 0, std::string("Empty")),
                             true, true, false);
}

AssignmentOperator::~AssignmentOperator() = default;

void AssignmentOperator::registerControllerDevice(ControllerDevice* device, int kind, QString name)
{
    if (stateMap() == nullptr)
        return;
    auto found = std::find_if(m_devices.begin(), m_devices.end(),
                              [device](const DeviceEntry& entry) { return entry.device == device; });
    if (found != m_devices.end()) {
        // A rename alone rebuilds nothing: the list shows the new name at its next rebuild.
        found->kind = kind;
        found->name = std::move(name);
        return;
    }
    m_devices.push_back(DeviceEntry {device, kind, std::move(name)});
    _fillControllerDevicesProp();
}

void AssignmentOperator::unregisterControllerDevice(ControllerDevice* device)
{
    if (stateMap() == nullptr)
        return;
    auto found = std::find_if(m_devices.begin(), m_devices.end(),
                              [device](const DeviceEntry& entry) { return entry.device == device; });
    if (found != m_devices.end())
        m_devices.erase(found);
    _fillControllerDevicesProp();
}

void AssignmentOperator::assignmentsChanged() {}

void AssignmentOperator::stateChanged(Property* property)
{
    if (property == nullptr || property != m_controllerDevices.get())
        return;
    if (auto* list = translatorOf<StringListTranslator>(m_controllerDevices))
        m_currentDeviceIndex = list->currentIdx();
}

ControllerDevice* AssignmentOperator::deviceAt(int position) const
{
    return position >= 0 && position < deviceCount() ? m_devices[static_cast<size_t>(position)].device : nullptr;
}

int AssignmentOperator::kindAt(int position) const
{
    return position >= 0 && position < deviceCount() ? m_devices[static_cast<size_t>(position)].kind : -1;
}

QString AssignmentOperator::nameAt(int position) const
{
    return position >= 0 && position < deviceCount() ? m_devices[static_cast<size_t>(position)].name : QString();
}

void AssignmentOperator::_fillControllerDevicesProp()
{
    auto* list = translatorOf<StringListTranslator>(m_controllerDevices);
    const QString selected = list != nullptr ? list->string() : QString();
    QStringList names;
    int current = 0;
    for (const DeviceEntry& entry : m_devices) {
        // The last entry of the selected name keeps the selection.
        if (entry.name == selected)
            current = names.size();
        names.append(entry.name);
    }
    // Replacing notifies this node, which takes the new selection at once.
    m_controllerDevices->replace(
        StringListTranslator::createInitialState(current, 0, names.join(QLatin1Char(',')).toStdString()), true);
}
