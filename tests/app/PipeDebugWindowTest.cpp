// The property pipe window over a meter fed by hand: its form, its empty table, the table
// rebuilt on the meter's data update in the user's sort order, and a missing meter.
#include "app/debug/PipeDebugWindow.h"
#include "app/debug/PipeMeterModel.h"
#include "app/script/PellorScriptRoot.h"
#include "app/view/PellorDeclarativeView.h"
#include "controllers/assignments/PellorStateMap.h"
#include "controllers/assignments/PellorTranslatorFactory.h"
#include "foundation/state/PropertyPipeMeter.h"
#include "foundation/state/State.h"
#include "foundation/state/ThreadedStateMap.h"
#include "foundation/translators/IntegerTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "tests/common/GuiTestMain.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QPointer>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace PipeDebugWindowTest_cpp {

/** A meter whose periods close when the test says so, and a map the window keeps. */
class PipeWindow : public ::testing::Test
{
protected:
    PipeWindow()
    {
        meter.setClock([this] { return m_now; });
    }

    /** count messages of bytes bytes each on path in the running period. */
    void send(const char* path, int count, int bytes)
    {
        const State state(7, bytes);
        for (int i = 0; i < count; ++i)
            meter.stateModify(path, state);
    }
    /** Closes the running period with one more message on path. */
    void closePeriod(const char* path)
    {
        m_now += meter.timeMs();
        meter.stateModify(path, State(7, 0));
    }

    /** The table's cells as shown, row by row. */
    std::vector<std::vector<QString>> shown(const PipeDebugWindow& window) const
    {
        const QAbstractItemModel* model = window.ui().tableView->model();
        std::vector<std::vector<QString>> rows;
        for (int row = 0; row < model->rowCount(); ++row) {
            std::vector<QString> cells;
            for (int column = 0; column < model->columnCount(); ++column)
                cells.push_back(model->index(row, column).data().toString());
            rows.push_back(cells);
        }
        return rows;
    }

    zem::refptr<PellorTranslatorFactory> factory {new PellorTranslatorFactory};
    zem::refptr<PellorStateMap> map {new PellorStateMap(factory.get())};
    PropertyPipeMeter meter;
    qint64 m_now = 0;
};

TEST_F(PipeWindow, AnEmptyMeterShowsAnEmptyTableOfThreeColumns)
{
    PipeDebugWindow window(&meter, nullptr, map.get());
    const Ui_PipeDebugWindow& ui = window.ui();
    EXPECT_EQ(window.objectName(), QStringLiteral("PipeDebugWindow"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Form"));
    EXPECT_EQ(window.size(), QSize(531, 653));
    EXPECT_EQ(ui.record->text(), QStringLiteral("Record"));
    for (const char* name : {"frame", "table", "record", "tableView", "verticalLayout", "horizontalLayout_2"})
        EXPECT_NE(window.findChild<QObject*>(QString::fromLatin1(name)), nullptr) << name;

    const QAbstractItemModel* model = ui.tableView->model();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_EQ(model->columnCount(), 3);
    QHeaderView* header = ui.tableView->horizontalHeader();
    EXPECT_EQ(header->count(), 3);
    EXPECT_EQ(header->sectionSize(0), 300);
    EXPECT_EQ(header->sectionSize(1), 50);
    EXPECT_TRUE(header->stretchLastSection());
    EXPECT_TRUE(header->isSortIndicatorShown());
    EXPECT_TRUE(ui.tableView->isSortingEnabled());
}

TEST_F(PipeWindow, ADataUpdateRebuildsTheTableInTheChosenSortOrder)
{
    PipeDebugWindow window(&meter, nullptr, map.get());
    QTableView* table = window.ui().tableView;
    // The user sorts by messages, most first.
    table->sortByColumn(2, Qt::DescendingOrder);

    send("/Engine/Deck1/Deck/Play", 4, 8);
    send("/Engine/Master/Crossfader", 40, 4);
    send("/Engine/Deck2/Speed", 20, 100);
    EXPECT_EQ(table->model()->rowCount(), 0) << "new paths wait for the data update";
    closePeriod("/Engine/Deck1/Deck/Play");
    // Messages 0.75 x per period, truncated; bytes likewise.
    using Rows = std::vector<std::vector<QString>>;
    EXPECT_EQ(shown(window),
              (Rows {{"/Engine/Master/Crossfader", "120", "30"},
                     {"/Engine/Deck2/Speed", "1500", "15"},
                     {"/Engine/Deck1/Deck/Play", "24", "3"}}));

    // The next period turns the order round; the sort column and order stay.
    send("/Engine/Deck1/Deck/Play", 100, 1);
    send("/Engine/Deck2/Speed", 10, 1);
    closePeriod("/Engine/Master/Crossfader");
    EXPECT_EQ(shown(window),
              (Rows {{"/Engine/Deck1/Deck/Play", "81", "75"},
                     {"/Engine/Deck2/Speed", "382", "11"},
                     {"/Engine/Master/Crossfader", "30", "8"}}));
    EXPECT_EQ(table->horizontalHeader()->sortIndicatorSection(), 2);
    EXPECT_EQ(table->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);

    // Sorted by path, ascending, a later update keeps that too.
    table->sortByColumn(0, Qt::AscendingOrder);
    closePeriod("/Engine/Deck2/Speed");
    EXPECT_EQ(shown(window).front().front(), QStringLiteral("/Engine/Deck1/Deck/Play"));
    EXPECT_EQ(shown(window).back().front(), QStringLiteral("/Engine/Master/Crossfader"));
    EXPECT_EQ(table->horizontalHeader()->sortIndicatorSection(), 0);
}

TEST_F(PipeWindow, TheModelIsAFlatTableOfTheMetersEntries)
{
    send("/a", 4, 4);
    closePeriod("/a");
    PipeMeterModel model(&meter, nullptr);
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.columnCount(), 3);
    EXPECT_FALSE(model.parent(model.index(0, 0)).isValid());
    EXPECT_EQ(model.index(0, 0).data().toString(), QStringLiteral("/a"));
    EXPECT_EQ(model.index(0, 2).data().toInt(), 3);
    EXPECT_FALSE(model.index(0, 0).data(Qt::ToolTipRole).isValid());
    EXPECT_EQ(model.index(5, 0).data().toString(), QString()) << "a row the meter does not have";
}

/** The main view opens the window while "/Constants/ShowPipeMeterWindow" reads true, and only
    over a state map that counts its messages. */
TEST(PipeWindowOfTheView, OpensOverAThreadedMapWhileTheConstantReadsTrue)
{
    const char* const constant = "/Constants/ShowPipeMeterWindow";
    zem::refptr<PellorTranslatorFactory> factory {new PellorTranslatorFactory};
    zem::refptr<StateMap> threaded {new ThreadedStateMap(factory.get(), nullptr, nullptr, {})};
    zem::refptr<StateMap> plain {new PellorStateMap(factory.get())};
    struct Case
    {
        StateMap* map;
        const char* value;
        bool open;
    };
    const Case cases[] = {
        {threaded.get(), "true", true},
        {threaded.get(), "True", true},
        {threaded.get(), "false", false},
        {plain.get(), "true", false},
    };
    for (const Case& c : cases) {
        c.map->registerProperty(constant, StringTranslator::createInitialState(c.value, false), true);
        PellorScriptRoot root(c.map, nullptr, nullptr);
        QWidget host;
        PellorDeclarativeView view(&root, &host);
        ASSERT_EQ(view.pipeMeterWindow() != nullptr, c.open) << c.value;
        if (!c.open)
            continue;
        QPointer<PipeDebugWindow> window = view.pipeMeterWindow();
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(window->isWindow());
        view.pipeDebugChange();
        EXPECT_EQ(view.pipeMeterWindow(), window.data()) << "asked again: the same window";

        // Another kind of value is a new translator, one that does not read true.
        c.map->stateReplace(constant, IntegerTranslator::createInitialState(1, 0, 10));
        EXPECT_TRUE(window.isNull());
        EXPECT_EQ(view.pipeMeterWindow(), nullptr);
        c.map->registerProperty(constant, StringTranslator::createInitialState("true", false), true);
        EXPECT_NE(view.pipeMeterWindow(), nullptr) << "opened anew";
    }
}

TEST(PipeWindowDeath, AMissingMeterEndsTheProgram)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_DEATH(PipeDebugWindow(nullptr, nullptr, nullptr), "PipeDebugWindow::Dependency injection FAIL");
    EXPECT_DEATH(PipeMeterModel(nullptr, nullptr), "PipeMeterModel::Dependency injection FAIL");
}

} // namespace PipeDebugWindowTest_cpp

int main(int argc, char** argv)
{
    return testsupport::runGuiTests(argc, argv, testsupport::GuiApplication::Widgets);
}
