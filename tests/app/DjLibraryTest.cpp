// The library open beside the mixer, in the whole program in one process
// (tests/app/support/DjWorkflowSession.h): the database's songs shown while the window is
// resized as a laptop's screen leaves it, with every mixer control left uncovered, and a search
// typed into the library's fields with keys as the X server hands them to the window.
#include "app/qml/PatchQml.h"
#include "browser/BrowserQmlTypes.h"
#include "browser/filelist/PellorAudioDataTableModel.h"
#include "foundation/translators/StringListTranslator.h"
#include "gui/GuiQmlTypes.h"
#include "tests/app/support/DjWorkflowSession.h"
#include "tests/app/support/WindowSystemKeys.h"

#include <gtest/gtest.h>

#include <vector>

namespace DjLibraryTest_cpp {

using namespace apptest::xkeys;

class DjWorkflow : public apptest::DjWorkflowSession
{
protected:
    /** A key typed as the X server hands it to the main window. */
    static void typeKey(int code, unsigned scanCode, const QString& typed = QString())
    {
        apptest::typeKeyOn(s_app->gui(), code, scanCode, typed);
    }
    static void typeText(const QString& text)
    {
        for (const QChar c : text)
            typeKey(c.isLetter() ? Qt::Key_A + (c.toUpper().unicode() - 'A') : c.unicode(), 0, QString(c));
    }
    static void activateMainWindow() { EXPECT_TRUE(apptest::activateAsClicked(s_app->gui(), kPatienceMs)); }

    /** Shows the library with the database's songs; adds the folder first when the database
        does not hold the tracks yet (a run of this test alone). */
    static void showTheDatabase()
    {
        ASSERT_NO_FATAL_FAILURE(showTheLibrary());
        PellorBrowserController* widget = browser();
        PellorBrowserModel* locations = widget->browserModel();
        QTreeView* tree = widget->locationTreeView();
        const QModelIndex database = locations->indexForProviderType(QStringLiteral("/Database/"));
        ASSERT_TRUE(database.isValid());
        apptest::clickRow(tree, database);
        PellorAudioDataTableModel* list = widget->audioDataModel();
        const auto holdsTheTracks = [&] { return list->rowCount() >= int(std::size(kTracks)); };
        if (!testsupport::processEventsUntil(holdsTheTracks, 2000)) {
            QModelIndex folder;
            ASSERT_NO_FATAL_FAILURE(clickTheFolder(folder));
            pickFromContextMenu(tree, folder, QStringLiteral("Add to Database"));
            apptest::clickRow(tree, database);
        }
        ASSERT_TRUE(testsupport::processEventsUntil(holdsTheTracks, kPatienceMs)) << "rows: " << list->rowCount();
    }
    /** The titles the file list shows, in its order. */
    static QStringList titlesShown()
    {
        QStringList titles;
        PellorAudioDataTableModel* list = browser()->audioDataModel();
        for (int row = 0; row < list->rowCount(); ++row)
            titles << list->index(row, 1).data().toString();
        return titles;
    }
    /** The browser widget's place in the main window, and where the skin's library item wants it. */
    static QRect browserInWindow() { return browser()->geometry(); }
    static QRect libraryItemInWindow()
    {
        QQuickItem* library = item(QStringLiteral("library"));
        const QRectF scene = library->mapRectToScene(QRectF(0, 0, library->width(), library->height()));
        return QRect(view()->mapTo(view()->window(), scene.topLeft().toPoint()),
                     view()->mapTo(view()->window(), scene.bottomRight().toPoint()));
    }
};

TEST_F(DjWorkflow, TheOpenLibraryFollowsEveryResizeOfTheWindowAndLeavesTheMixerUncovered)
{
    showTheDatabase();
    QWidget* window = s_app->gui();
    const QSize before = window->size();
    // What a title bar and a panel leave of a laptop's screen, and back to the design size.
    for (const QSize size : {QSize(1280, 740), QSize(1280, 800), QSize(1280, 740), QSize(1280, 800)}) {
        SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height());
        ASSERT_TRUE(resizeWindow(size, kPatienceMs));
        EXPECT_TRUE(
            testsupport::processEventsUntil([] { return browserInWindow() == libraryItemInWindow(); }, kPatienceMs))
            << "the library lies at (" << browserInWindow().x() << ", " << browserInWindow().y() << ") "
            << browserInWindow().width() << " x " << browserInWindow().height() << ", its place is ("
            << libraryItemInWindow().x() << ", " << libraryItemInWindow().y() << ") " << libraryItemInWindow().width()
            << " x " << libraryItemInWindow().height();
        std::vector<QQuickItem*> controls = mixerControls();
        ASSERT_GE(controls.size(), size_t(40));
        for (const char* name : {"libraryToggle", "snapshots.add", "library.search.field"})
            controls.push_back(item(QLatin1String(name)));
        for (QQuickItem* control : controls) {
            ASSERT_NE(control, nullptr);
            SCOPED_TRACE(control->objectName().toStdString());
            for (const QPointF& at : {QPointF(control->width() / 2.0, control->height() / 2.0), QPointF(1, 1),
                                      QPointF(control->width() - 1, control->height() - 1)}) {
                const QPoint there = inWindow(control, at);
                EXPECT_TRUE(window->rect().contains(there)) << "outside the window";
                QWidget* over = window->childAt(there);
                EXPECT_TRUE(over == view() || view()->isAncestorOf(over))
                    << "covered by " << (over != nullptr ? over->metaObject()->className() : "nothing");
            }
        }
        view()->grabFramebuffer();
        window->grab().save(QStringLiteral("/tmp/zorvane-library-%1x%2.png").arg(size.width()).arg(size.height()));
    }
    window->resize(before);
    QCoreApplication::processEvents();
}

TEST_F(DjWorkflow, ASearchTypedIntoTheLibraryShowsOnlyTheMatchingSongsAndEscapeBringsAllBack)
{
    showTheDatabase();
    activateMainWindow();
    const QStringList all = titlesShown();
    ASSERT_EQ(all.size(), int(std::size(kTracks))) << all.join(QLatin1String(", ")).toStdString();
    const QString steady = QLatin1String(kTracks[0].title);
    const QString faster = QLatin1String(kTracks[1].title);
    QQuickItem* search = item(QStringLiteral("library.search.field"));
    QQuickItem* ignore = item(QStringLiteral("library.ignore.field"));
    ASSERT_TRUE(search != nullptr && ignore != nullptr);
    auto* views = translator<StringListTranslator>(QStringLiteral("/Engine/Browser/CurrentView"));
    ASSERT_NE(views, nullptr);
    const auto shows = [](const QStringList& titles) {
        return testsupport::processEventsUntil([&] { return titlesShown() == titles; }, kPatienceMs);
    };

    // A click takes the keyboard to the field; the words narrow the list as they are typed.
    click(QStringLiteral("library.search.field"));
    ASSERT_TRUE(search->hasActiveFocus());
    EXPECT_EQ(views->currentIdx(), 3) << "the browser does not know the search field has the keyboard";
    typeText(QStringLiteral("steady"));
    EXPECT_EQ(text(QStringLiteral("/Engine/Browser/SearchTerm")), QStringLiteral("steady"));
    EXPECT_TRUE(shows({steady})) << titlesShown().join(QLatin1String(", ")).toStdString();
    view()->grabFramebuffer();
    s_app->gui()->grab().save(QStringLiteral("/tmp/zorvane-library-search.png"));

    // Escape clears the search and gives the keyboard back to the mapping.
    typeKey(Qt::Key_Escape, kEscape);
    EXPECT_TRUE(search->property("text").toString().isEmpty());
    EXPECT_TRUE(text(QStringLiteral("/Engine/Browser/SearchTerm")).isEmpty());
    EXPECT_TRUE(shows(all)) << titlesShown().join(QLatin1String(", ")).toStdString();
    EXPECT_FALSE(search->hasActiveFocus());
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return views->currentIdx() != 3; }, kPatienceMs));

    // The slash key of the keyboard mapping takes the keyboard to the field as well.
    typeKey(Qt::Key_Slash, kSlash, QStringLiteral("/"));
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return search->hasActiveFocus(); }, kPatienceMs))
        << "the view is " << views->currentIdx();
    EXPECT_TRUE(search->property("text").toString().isEmpty()) << "the slash was typed into the field";
    typeText(QStringLiteral("faster"));
    EXPECT_TRUE(shows({faster})) << titlesShown().join(QLatin1String(", ")).toStdString();
    typeKey(Qt::Key_Escape, kEscape);
    EXPECT_TRUE(shows(all)) << titlesShown().join(QLatin1String(", ")).toStdString();

    // The words of the other field hide the songs they are found in.
    click(QStringLiteral("library.ignore.field"));
    ASSERT_TRUE(ignore->hasActiveFocus());
    typeText(QStringLiteral("steady"));
    EXPECT_EQ(text(QStringLiteral("/Engine/Browser/IgnoreTerm")), QStringLiteral("steady"));
    EXPECT_TRUE(shows({faster})) << titlesShown().join(QLatin1String(", ")).toStdString();
    typeKey(Qt::Key_Escape, kEscape);
    EXPECT_TRUE(text(QStringLiteral("/Engine/Browser/IgnoreTerm")).isEmpty());
    EXPECT_TRUE(shows(all)) << titlesShown().join(QLatin1String(", ")).toStdString();
    typeKey(Qt::Key_Escape, kEscape);
    EXPECT_FALSE(ignore->hasActiveFocus());
}

} // namespace DjLibraryTest_cpp

int main(int argc, char** argv)
{
    Pellor::setGuiItemsRegistration(&Pellor::registerGuiQmlTypes);
    Pellor::setBrowserRegistration(&Pellor::registerBrowserQmlTypes);
    return apptest::runInProcessProgramTests(argc, argv, "resources/Skins/Default");
}
