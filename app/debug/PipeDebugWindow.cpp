#include "app/debug/PipeDebugWindow.h"

#include "app/debug/PipeMeterModel.h"
#include "foundation/base/FatalError.h"
#include "foundation/state/PropertyPipeMeter.h"
#include "foundation/state/StateMap.h"

#include <QHeaderView>
#include <QSortFilterProxyModel>

PipeDebugWindow::PipeDebugWindow(PropertyPipeMeter* meter, QWidget* parent, StateMap* map)
    : QWidget(parent)
    , m_meter(meter)
    , m_map(map)
{
    if (m_meter == nullptr)
        Pellor::fatalError(QStringLiteral("PipeDebugWindow::Dependency injection FAIL"));
    m_ui.setupUi(this);
    if (m_meter == nullptr)
        return;

    m_model = new PipeMeterModel(m_meter, this);
    m_proxy = new QSortFilterProxyModel(this);
    m_proxy->setSourceModel(m_model);
    m_ui.tableView->setModel(m_proxy);

    connect(m_meter, &PropertyPipeMeter::numEntriesChanged, m_ui.tableView, qOverload<>(&QWidget::update));
    connect(m_meter, &PropertyPipeMeter::dataUpdated, m_ui.tableView, qOverload<>(&QWidget::update));
    // A data update reloads the whole table (the model's reset signal is private, hence the
    // connection by name); the proxy then sorts it again by the chosen column.
    connect(m_meter, SIGNAL(dataUpdated()), m_model, SIGNAL(modelReset()));

    QHeaderView* header = m_ui.tableView->horizontalHeader();
    header->setStretchLastSection(true);
    header->resizeSection(0, 300);
    header->resizeSection(1, 50);
    header->setSortIndicatorShown(true);
    m_ui.tableView->setSortingEnabled(true);
}

PipeDebugWindow::~PipeDebugWindow()
{
    delete m_model;
    m_model = nullptr;
}
