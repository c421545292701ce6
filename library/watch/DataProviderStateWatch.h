#pragma once
#include "library/monitor/DeviceMonitor.h"
#include <QObject>
#include <QString>

class StateMap;

/** The change notifier of a provider: every report of a change under its root leaves through dataUpdated. */
class DataProviderStateWatch : public QObject
{
    Q_OBJECT

public:
    explicit DataProviderStateWatch(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
    ~DataProviderStateWatch() override = default;

    /** Takes what the watch follows from the property tree; nothing here. */
    virtual void attachProperties(StateMap* map) { Q_UNUSED(map); }

signals:
    void dataUpdated(DeviceMonitor::eStatus status, QString path);
};
