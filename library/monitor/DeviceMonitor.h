#pragma once
#include <QMetaType>
#include <QObject>
#include <QString>

/**
    Turns volumes being mounted and unmounted into deviceStatusChanged. Its
    status type is the one every provider change report carries.
*/
class DeviceMonitor : public QObject
{
    Q_OBJECT

public:
    enum eStatus : int
    {
        Mounted = 1,
        Unmounted = 2,
        LocationChanged = 3,
        ChildrenFound = 4
    };

    explicit DeviceMonitor(QObject* parent = nullptr);
    ~DeviceMonitor() override;

    /** The process's monitor, made on first use. */
    static DeviceMonitor* getInstance();

signals:
    void deviceStatusChanged(int status, QString mountPoint);
};

Q_DECLARE_METATYPE(DeviceMonitor::eStatus)
