// The file list's view sets aside room in Qt's private row table of its tree view only on the
// Qt version whose private layout it was built with; on any other it lays the rows out as Qt
// does, and a change of that layout in a Qt upgrade cannot corrupt it.
#include "browser/view/PellorTreeView.h"

#include <QStandardItemModel>
#include <QtWidgets/private/qtreeview_p.h>

#include <gtest/gtest.h>

namespace FileListRowTableTest_cpp {

struct VersionCase
{
    const char* name;
    const char* running;
    bool reserves;
};

class FileListRowTable : public ::testing::TestWithParam<VersionCase>
{
protected:
    void TearDown() override { PellorTreeView::setRunningQtVersion(QByteArray()); }
};

TEST_P(FileListRowTable, IsReservedOnlyOnTheQtItWasBuiltFor)
{
    constexpr int kRows = 3000;
    PellorTreeView::setRunningQtVersion(GetParam().running);
    EXPECT_EQ(PellorTreeView::reservesRowTable(), GetParam().reserves);

    QStandardItemModel model(kRows, 2);
    PellorTreeView view;
    view.setUniformRowHeights(true);
    view.setModel(&model);
    view.doItemsLayout();
    const auto* d = static_cast<const QTreeViewPrivate*>(QObjectPrivate::get(&view));
    ASSERT_EQ(d->viewItems.size(), kRows);
    if (GetParam().reserves)
        EXPECT_GE(d->viewItems.capacity(), kRows + kRows / 2);
    else
        EXPECT_LT(d->viewItems.capacity(), kRows + kRows / 2);
}

INSTANTIATE_TEST_SUITE_P(FileListRowTable, FileListRowTable,
                         ::testing::Values(VersionCase {"TheQtItWasBuiltFor", QT_VERSION_STR, true},
                                           VersionCase {"ALaterPatchRelease", "5.15.99", false},
                                           VersionCase {"AnotherMajorRelease", "6.5.3", false}),
                         [](const ::testing::TestParamInfo<VersionCase>& info) { return info.param.name; });

} // namespace FileListRowTableTest_cpp
