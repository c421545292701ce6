#pragma once
// The developer's window of the property pipe meter.
#include "app/debug/Ui_PipeDebugWindow.h"
#include "foundation/base/refptr.h"

#include <QWidget>

class PipeMeterModel;
class PropertyPipeMeter;
class QSortFilterProxyModel;
class StateMap;

/**
    Shows, as a table sortable by any column, how many messages and bytes pass through the
    state map per property path, as the map's pipe meter counts them. Every data update of
    the meter reloads the whole table; the chosen sort column and order stay.

    Main thread only. The meter is not owned and must outlive the window; the map is kept
    alive while the window exists.
*/
class PipeDebugWindow : public QWidget
{
    Q_OBJECT

public:
    /** A null meter ends the program. */
    PipeDebugWindow(PropertyPipeMeter* meter, QWidget* parent, StateMap* map);
    ~PipeDebugWindow() override;
    PipeDebugWindow(const PipeDebugWindow&) = delete;
    PipeDebugWindow& operator=(const PipeDebugWindow&) = delete;

    /** The window's widgets. */
    const Ui_PipeDebugWindow& ui() const { return m_ui; }

private:
    Ui_PipeDebugWindow m_ui;
    PropertyPipeMeter* m_meter;
    PipeMeterModel* m_model = nullptr;
    QSortFilterProxyModel* m_proxy = nullptr;
    zem::refptr<StateMap> m_map;
};
