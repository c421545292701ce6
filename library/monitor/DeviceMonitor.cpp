#include "library/monitor/DeviceMonitor.h"

namespace {
DeviceMonitor* g_instance = nullptr;
} // namespace

DeviceMonitor::DeviceMonitor(QObject* parent)
    : QObject(parent)
{
    qRegisterMetaType<DeviceMonitor::eStatus>("DeviceMonitor::eStatus");
}

DeviceMonitor::~DeviceMonitor()
{
    if (g_instance == this)
        g_instance = nullptr;
}

DeviceMonitor* DeviceMonitor::getInstance()
{
    if (!g_instance)
        g_instance = new DeviceMonitor(nullptr);
    return g_instance;
}
