// The browser's item delegate in two real panes: the location tree (a small tree model) and
// the file list (the real file-list model over three songs), with the scheme's colours and the
// focus pane set through their properties, judged by the pixels the views draw; its editors
// typed into as a user would.
#include "app/qml/QObjColorProperty.h"
#include "app/script/PellorScriptRoot.h"
#include "browser/filelist/PellorAudioDataTableModel.h"
#include "browser/filelist/PellorBrowserColumns.h"
#include "browser/view/IBrowserDelegateHost.h"
#include "browser/view/PellorBrowserItemDelegate.h"
#include "browser/view/PellorTreeView.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "library/LibraryMetaTypes.h"
#include "library/items/HashedMediaList.h"
#include "library/items/MediaItem.h"
#include "library/items/Song.h"
#include "tests/browser/support/LocationTreeRig.h"
#include "tests/common/ProcessEventsUntil.h"
#include "tests/library/support/SpiderRig.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QStandardItemModel>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace BrowserDelegateTest_cpp {

/** The scheme's browser colours, each distinct, as the skin's scheme file would give them. */
const std::pair<const char*, const char*> kSchemeColours[] = {
    {"/Scheme/Highlight", "#c00000"},
    {"/Scheme/Browser/InactiveHighlight", "#600000"},
    {"/Scheme/Browser/HighlightedText", "#ffffff"},
    {"/Scheme/Browser/Current", "#00c000"},
    {"/Scheme/Browser/InactiveCurrent", "#006000"},
    {"/Scheme/Browser/CurrentText", "#ffffff"},
    {"/Scheme/Browser/Retained", "#0000c0"},
    {"/Scheme/Browser/InactiveRetained", "#000060"},
    {"/Scheme/Browser/RetainedText", "#ffffff"},
};

// The browser widget's own highlight: the analysis bar of an unselected row is drawn in it.
const QColor kBarColour(255, 0, 255);

// The root "/FileSystem/" followed by an absolute path, hence the double slash: row 1 gives
// "/FileSystem//music/set/track1.mp3". Tests set the analysed path with the same function, so it
// matches the song of that row exactly.
QString songPath(int row)
{
    return QStringLiteral("/FileSystem//music/set/track%1.mp3").arg(row);
}

/** The scheme's colours in the map, as the shell loads them from the skin. */
void registerScheme(StateMap* map)
{
    for (const auto& colour : kSchemeColours)
        map->registerProperty(colour.first, StringTranslator::createInitialState(colour.second, false), true);
}

/** Whether a drawn colour is the expected one; the style may shade a fill by a step or two. */
bool looksLike(const QColor& drawn, const QColor& expected)
{
    // Three steps per channel are far less than the distance between a colour and its dimmed form:
    // #00c000 and #006000 differ by 96 in green. Alpha is not compared.
    return std::abs(drawn.red() - expected.red()) <= 3 && std::abs(drawn.green() - expected.green()) <= 3
        && std::abs(drawn.blue() - expected.blue()) <= 3;
}

/** Two panes side by side, the way the browser shows them, with the host's answers set by
    the test. */
class DelegateRig : public IBrowserDelegateHost
{
public:
    // Builds from the bottom up: the colours go into the map, the script root is made over the
    // map, then the models, the delegate and at last the views, which need both a model and the
    // delegate.
    DelegateRig()
    {
        registerLibraryMetaTypes();
        registerScheme(node.map.get());
        root = std::make_unique<PellorScriptRoot>(node.map.get(), nullptr, nullptr);

        // crate() and playlist() find their rows by position, so the order matters: Crates is row
        // 0 with House and Techno, PlayLists is row 1 with Warm up.
        auto* crates = new QStandardItem(QStringLiteral("Crates"));
        crates->appendRow(new QStandardItem(QStringLiteral("House")));
        crates->appendRow(new QStandardItem(QStringLiteral("Techno")));
        auto* playlists = new QStandardItem(QStringLiteral("PlayLists"));
        playlists->appendRow(new QStandardItem(QStringLiteral("Warm up")));
        locations.appendRow(crates);
        locations.appendRow(playlists);

        QStringList titles;
        // The titles come from the browser's own column table, so the column numbers used in the
        // tests are those of the real list.
        for (const PellorBrowserColumn& column : kPellorBrowserColumns)
            titles << QString::fromLatin1(column.title);
        songs.setHeader(titles);
        HashedMediaList list;
        for (int row = 0; row < 3; ++row) {
            auto item = QSharedPointer<MediaItem>::create(FolderPtr(), SongPtr(new Song(songPath(row))));
            item->updateItemData();
            // Set after updateItemData(), so that the update cannot replace them. One letter per
            // cell leaves the right end free, where cellColour() takes its sample.
            item->setData(0, QStringLiteral("A"));
            item->setData(1, QStringLiteral("T"));
            list.append(item);
        }
        songs.setMediaList(&list, &list);

        // The delegate receives the host while the host is still being built: until the panes are
        // made below, locationView() and fileListView() return null.
        delegate = std::make_unique<PellorBrowserItemDelegate>(root.get(), this);
        QPalette palette = window.palette();
        // Magenta is in none of the scheme's colours, so a bar cannot be mistaken for the fill of
        // a row. White is what a plain row is expected to show.
        palette.setColor(QPalette::Highlight, kBarColour);
        palette.setColor(QPalette::Base, Qt::white);
        window.setPalette(palette);
        auto* layout = new QHBoxLayout(&window);
        location = new PellorTreeView(&window);
        fileList = new PellorTreeView(&window);
        layout->addWidget(location, 1);
        layout->addWidget(fileList, 3);
        location->setModel(&locations);
        location->header()->hide();
        // Both panes share this one delegate, as in the file list below; it has to tell them apart
        // through the host.
        location->setItemDelegate(delegate.get());
        location->setSelectionMode(QAbstractItemView::ExtendedSelection);
        location->expandAll();
        fileList->setModel(&songs);
        fileList->setItemDelegate(delegate.get());
        fileList->setRootIsDecorated(false);
        fileList->setSelectionBehavior(QAbstractItemView::SelectRows);
        fileList->setSelectionMode(QAbstractItemView::ExtendedSelection);
        fileList->initialize();
        // At 60 pixels a column, the first five take 300, which keeps the BPM cell well inside the
        // pane; a pixel can only be sampled from a cell that is in view.
        for (int column = 0; column < songs.columnCount(); ++column)
            fileList->header()->resizeSection(column, 60);
        window.resize(1000, 260);
        window.show();
        // The sizes are settled only once the window is shown, and the tests take their sample
        // points from them.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // The interface is const but hands out a widget that can be changed, hence the cast.
    QWidget* browserWidget() const override { return const_cast<QWidget*>(&window); }
    QTreeView* locationView() const override { return location; }
    QTreeView* fileListView() const override { return fileList; }
    const QAbstractItemModel* locationModel() const override { return &locations; }
    const QAbstractItemModel* fileListModel() const override { return &songs; }
    QModelIndex retainedCrateIndex() const override { return retainedCrate; }
    QModelIndex retainedPlaylistIndex() const override { return retainedPlaylist; }
    // An empty path means that no song is being analysed; the progress is then of no account.
    QString analysedSongPath() const override { return analysedPath; }
    float analysisProgress() const override { return progress; }

    /** Gives the browser's focus to a pane as the key actions do. */
    void focus(PellorBrowserItemDelegate::BrowserViewType view)
    {
        // The pane with the focus is a position in the "CurrentView" list, and the enum value is
        // used as that position, so the two must keep the same order.
        auto* list = dynamic_cast<StringListTranslator*>(node.property("CurrentView")->translator());
        ASSERT_NE(list, nullptr);
        list->setCurrentIdx(view);
    }

    void setColour(const char* path, const char* text)
    {
        // Puts a new state into the existing property and notifies no view, so a test sees whether
        // the delegate picks the colour up by itself.
        node.map->getProperty(path)->replace(StringTranslator::createInitialState(text, false), false);
    }

    QModelIndex crate(int row) const { return locations.index(row, 0, locations.index(0, 0)); }
    QModelIndex playlist() const { return locations.index(0, 0, locations.index(1, 0)); }
    // Column 1 by default, a cell with one letter of text, so its right end shows the bare fill.
    QModelIndex song(int row, int column = 1) const { return songs.index(row, column); }

    /** The colour a cell is drawn in, taken beside its text. */
    QColor cellColour(QTreeView* view, const QModelIndex& index) const
    {
        // Grabbing paints the viewport anew, so a change of selection, focus or colour shows
        // without waiting for a paint event.
        const QImage picture = view->viewport()->grab().toImage();
        const QRect cell = view->visualRect(index);
        // Four pixels inside the right edge at half height. For a cell 60 wide starting at 60,
        // right() is 119 and the sample lies at 115, clear of the left-aligned letter.
        return picture.pixelColor(cell.right() - 4, cell.center().y());
    }

    // Declared first because the script root and the song model are made from its map, and members
    // are initialised in the order of their declaration.
    spidertest::BrowserNode node;
    std::unique_ptr<PellorScriptRoot> root;
    QStandardItemModel locations;
    PellorAudioDataTableModel songs {QStringList {QStringLiteral("*.mp3")}, node.map};
    std::unique_ptr<PellorBrowserItemDelegate> delegate;
    // Declared after the models and the delegate, so the window and the panes it owns are
    // destroyed before the things they point to.
    QWidget window;
    PellorTreeView* location = nullptr;
    PellorTreeView* fileList = nullptr;
    // Persistent, so the index follows its row when the tree changes; left empty it means that no
    // crate is retained.
    QPersistentModelIndex retainedCrate;
    QPersistentModelIndex retainedPlaylist;
    QString analysedPath;
    float progress = 0.0f;
};

/** How the sampled row stands in its pane. */
enum class Row
{
    CurrentSelected,
    SelectedOnly,
    CurrentOnly,
    Plain
};

// The focused pane and the sampled pane are given apart from each other: where they differ, the
// dimmed colour of the state is expected.
struct ColourCase
{
    const char* what;
    PellorBrowserItemDelegate::BrowserViewType focus;
    bool inFileList;
    /** In the location tree: 0 House (the retained crate), 1 Techno, 2 the retained playlist. */
    int row;
    Row state;
    /** The scheme colour expected; null: the pane's plain background. */
    const char* colour;
};

// Each test gets a rig of its own, but the cases inside one test share it, so arrange() has to
// undo what the case before left.
class DelegateColours : public ::testing::Test
{
protected:
    /** Puts the sampled row in its state; the other rows of the pane are neither current nor
        selected unless the state needs it. */
    QModelIndex arrange(const ColourCase& c)
    {
        QTreeView* view = c.inFileList ? rig.fileList : rig.location;
        QItemSelectionModel* selection = view->selectionModel();
        const QModelIndex index = c.inFileList ? rig.song(c.row) : (c.row == 2 ? rig.playlist() : rig.crate(c.row));
        // A second row to carry the current index when the sampled one must not. For song 0 that
        // is song 2, for other songs song 0; in the tree it is the Crates root, which no case
        // samples.
        const QModelIndex other = c.inFileList ? rig.song(c.row == 0 ? 2 : 0) : rig.locations.index(0, 0);
        // NoUpdate has no bits set, so joining it to other flags in the tree adds nothing.
        const auto rows = c.inFileList ? QItemSelectionModel::Rows : QItemSelectionModel::NoUpdate;
        // Clears only the selection; the current index stays, which is why each state below sets
        // it.
        selection->clearSelection();
        switch (c.state) {
        case Row::CurrentSelected: selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | rows); break;
        case Row::SelectedOnly:
            // NoUpdate moves the current index without selecting it. The sampled row is then
            // selected without becoming current.
            selection->setCurrentIndex(other, QItemSelectionModel::NoUpdate);
            selection->select(index, QItemSelectionModel::ClearAndSelect | rows);
            break;
        case Row::CurrentOnly: selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate); break;
        case Row::Plain: selection->setCurrentIndex(other, QItemSelectionModel::NoUpdate); break;
        }
        rig.focus(c.focus);
        return index;
    }

    DelegateRig rig;
};

// A current row takes the Current colour only if it is also selected. A retained folder shows its
// own colour only while it is neither current nor selected: House as a plain row is Retained, as
// current and selected it is Current, as merely current it is white.
TEST_F(DelegateColours, RowsTakeTheSchemeColourOfTheirStateDimmedOutsideTheFocusPane)
{
    using V = PellorBrowserItemDelegate;
    // Kept for the whole table, so the cases for Techno also show that a retained neighbour does
    // not colour other rows.
    rig.retainedCrate = rig.crate(0);
    rig.retainedPlaylist = rig.playlist();
    const ColourCase cases[] = {
        {"current row of the focused file list", V::FileListView, true, 1, Row::CurrentSelected,
         "/Scheme/Browser/Current"},
        {"current row of the location tree while the list has the focus", V::FileListView, false, 1,
         Row::CurrentSelected, "/Scheme/Browser/InactiveCurrent"},
        {"current row of the focused location tree", V::LocationView, false, 1, Row::CurrentSelected,
         "/Scheme/Browser/Current"},
        {"no pane has the focus", V::NoFocusView, true, 1, Row::CurrentSelected, "/Scheme/Browser/InactiveCurrent"},
        {"the search field has the focus", V::SearchView, true, 1, Row::CurrentSelected,
         "/Scheme/Browser/InactiveCurrent"},
        {"a selected row of the focused list", V::FileListView, true, 1, Row::SelectedOnly, "/Scheme/Highlight"},
        {"a selected row of the other pane", V::LocationView, true, 1, Row::SelectedOnly,
         "/Scheme/Browser/InactiveHighlight"},
        {"a current row that is not selected", V::FileListView, true, 1, Row::CurrentOnly, nullptr},
        {"a current location that is not selected", V::LocationView, false, 1, Row::CurrentOnly, nullptr},
        {"the retained crate, not selected, tree focused", V::LocationView, false, 0, Row::Plain,
         "/Scheme/Browser/Retained"},
        {"the retained crate while the list has the focus", V::FileListView, false, 0, Row::Plain,
         "/Scheme/Browser/InactiveRetained"},
        {"the retained playlist", V::LocationView, false, 2, Row::Plain, "/Scheme/Browser/Retained"},
        {"the retained crate when current and selected", V::LocationView, false, 0, Row::CurrentSelected,
         "/Scheme/Browser/Current"},
        {"the retained crate, only current", V::LocationView, false, 0, Row::CurrentOnly, nullptr},
        {"a plain row", V::FileListView, true, 1, Row::Plain, nullptr},
    };
    for (const ColourCase& c : cases) {
        const QModelIndex index = arrange(c);
        // Read through the script root that the delegate was built with, so the table names
        // colours by path and not by value.
        const QColor expected =
            c.colour != nullptr ? rig.root->getColorProperty(c.colour)->getColor() : QColor(Qt::white);
        const QColor drawn = rig.cellColour(c.inFileList ? rig.fileList : rig.location, index);
        EXPECT_TRUE(looksLike(drawn, expected))
            << c.what << ": " << drawn.name().toStdString() << " for " << expected.name().toStdString();
    }

    // The picture of the browser as a DJ sees it: the list focused, its current row, the
    // current location in the tree and the retained crate.
    rig.location->selectionModel()->setCurrentIndex(rig.crate(1), QItemSelectionModel::ClearAndSelect);
    rig.fileList->selectionModel()->setCurrentIndex(rig.song(1),
                                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    rig.focus(V::FileListView);
    // Adds a bar to the picture, in the BPM cell of the third song at 40 percent. Nothing is
    // checked on the picture.
    rig.analysedPath = songPath(2);
    rig.progress = 40.0f;
    rig.window.grab().save(QStringLiteral("/tmp/zorvane_browser_delegate.png"));
}

TEST_F(DelegateColours, ASchemeChangeShowsAtTheNextRepaint)
{
    // Only the pane, the row and the state are used here; the label and the colour matter to the
    // table test alone.
    const ColourCase c {"", PellorBrowserItemDelegate::FileListView, true, 0, Row::CurrentSelected, nullptr};
    const QModelIndex index = arrange(c);
    EXPECT_TRUE(looksLike(rig.cellColour(rig.fileList, index), QColor("#00c000")));
    rig.setColour("/Scheme/Browser/Current", "#123456");
    // Nothing but the property has changed since the first sample, so a colour kept from the
    // earlier painting would fail here.
    EXPECT_TRUE(looksLike(rig.cellColour(rig.fileList, index), QColor("#123456")));
}

/** Whether a pixel belongs to the analysis bar's filled part. */
bool isBar(const QColor& colour)
{
    // Magenta has red and blue at 255 and green at 0. White fails on green, the scheme's fills
    // fail on red or blue, and the margins leave room for shading by the style.
    return colour.red() > 150 && colour.blue() > 150 && colour.green() < 120;
}

// Progress is in percent. Values past 100 fill the cell, negative ones and NaN leave it empty. The
// bar belongs to the song whose path the host names, and only to its BPM cell.
TEST_F(DelegateColours, TheSongUnderAnalysisShowsAProgressBarInItsBpmCell)
{
    struct Case
    {
        const char* what;
        float progress;
        bool leftFilled;
        bool rightFilled;
    };
    const Case cases[] = {
        {"half way", 50.0f, true, false},
        {"done", 100.0f, true, true},
        {"past the end is full", 250.0f, true, true},
        {"negative is empty", -3.0f, false, false},
        {"not a number is empty", std::numeric_limits<float>::quiet_NaN(), false, false},
    };
    const int bpm = 4;
    rig.analysedPath = songPath(1);
    // An unselected row is wanted, since the palette's highlight is the bar's colour there.
    rig.fileList->selectionModel()->clearSelection();
    for (const Case& c : cases) {
        rig.progress = c.progress;
        const QImage picture = rig.fileList->viewport()->grab().toImage();
        const QRect cell = rig.fileList->visualRect(rig.song(1, bpm));
        const int y = cell.center().y();
        // Sampled at one fifth and, below, at four fifths of the width, 12 pixels from either end
        // of a cell of 60. A bar at 50 percent covers the first point and not the second.
        EXPECT_EQ(isBar(picture.pixelColor(cell.left() + cell.width() / 5, y)), c.leftFilled) << c.what;
        EXPECT_EQ(isBar(picture.pixelColor(cell.right() - cell.width() / 5, y)), c.rightFilled) << c.what;
        // The BPM cells of the songs above and below, and the cell to the left in the same row,
        // must stay free of the bar.
        for (const QModelIndex& plain : {rig.song(0, bpm), rig.song(2, bpm), rig.song(1, bpm - 1)}) {
            const QRect other = rig.fileList->visualRect(plain);
            EXPECT_FALSE(isBar(picture.pixelColor(other.left() + other.width() / 5, other.center().y())))
                << c.what << ": column " << plain.column() << " of row " << plain.row();
        }
    }
    rig.progress = 100.0f;
    // The progress is left at 100 on purpose: the empty path alone has to take the bar away.
    rig.analysedPath.clear();
    const QImage after = rig.fileList->viewport()->grab().toImage();
    const QRect cell = rig.fileList->visualRect(rig.song(1, bpm));
    EXPECT_FALSE(isBar(after.pixelColor(cell.left() + cell.width() / 5, cell.center().y())))
        << "no bar once the analysis is over";
}

/** A table that records every write, in order, with its role. */
class RecordingModel : public QStandardItemModel
{
public:
    // Two rows, so that an editor can be opened over both a plain and an alternating background.
    RecordingModel()
        : QStandardItemModel(2, kPellorBrowserColumnCount)
    {
        for (int row = 0; row < 2; ++row)
            for (int column = 0; column < kPellorBrowserColumnCount; ++column)
                reset(row, column);
    }

    /** The cell as the file list gives it: the same text for display, edit and user roles. */
    void reset(int row, int column)
    {
        // Filled through the item and not through the model's setData(), so preparing a cell is
        // not recorded as a write. setItem() deletes the item that was there before.
        auto* cell = new QStandardItem(QStringLiteral("old"));
        cell->setData(QStringLiteral("old"), Qt::UserRole);
        setItem(row, column, cell);
    }

    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        // Recorded before it is passed on, so a write counts even if the base class were to refuse
        // it.
        writes.push_back({role, value.toString()});
        return QStandardItemModel::setData(index, value, role);
    }

    std::vector<std::pair<int, QString>> writes;
};

class DelegateEditors : public ::testing::Test
{
protected:
    /** Opens the column's editor, types into it and commits as the view does. */
    QLineEdit* edit(int row, int column, const QString& typed, bool eraseAll = false)
    {
        // Returns null if the column has no editor or the editor is no line edit; the second also
        // fails the test. Otherwise the editor stays open and the caller has to delete it.
        const QModelIndex index = model.index(row, column);
        QWidget* editor = rig.delegate->createEditor(&rig.window, QStyleOptionViewItem(), index);
        auto* line = qobject_cast<QLineEdit*>(editor);
        if (editor != nullptr && line == nullptr)
            ADD_FAILURE() << "not a line edit";
        if (line == nullptr)
            return nullptr;
        rig.delegate->setEditorData(line, index);
        // The old text is cleared first, so that what remains afterwards comes from the typed keys
        // alone.
        line->selectAll();
        line->del();
        // Clearing the text counts as a change of its own. The flag is reset so that only the keys
        // below mark the line as edited.
        line->setModified(false);
        // Typed key by key, since setText() would go past the validator: a refused key simply
        // leaves no trace in the line.
        QTest::keyClicks(line, typed);
        // One backspace for each typed key. The line ends up empty but edited, which is not the
        // same as a line nobody touched.
        if (eraseAll)
            for (int i = 0; i < typed.size(); ++i)
                QTest::keyClick(line, Qt::Key_Backspace);
        rig.delegate->setModelData(line, &model, index);
        return line;
    }

    DelegateRig rig;
    RecordingModel model;
};

TEST_F(DelegateEditors, TheValidatorOfAColumnDecidesWhatIsWritten)
{
    // Separates what may be typed from what may be stored. In the BPM column "12a8.5" loses its
    // letter and is written as 128.5, while "128" and "128." can stand in the line but are not
    // written, as digits after a point are required. A year stops at four digits and may be
    // emptied.
    struct Case
    {
        const char* what;
        int column;
        const char* typed;
        bool eraseAll;
        /** What the line edit holds after typing. */
        const char* shown;
        bool written;
    };
    const Case cases[] = {
        {"BPM with decimals", 4, "128.5", false, "128.5", true},
        {"BPM as a fraction", 4, ".5", false, ".5", true},
        {"BPM without a point", 4, "128", false, "128", false},
        {"BPM ending in a point", 4, "128.", false, "128.", false},
        {"BPM with letters", 4, "12a8.5", false, "128.5", true},
        {"four-digit year", 13, "2024", false, "2024", true},
        {"a fifth digit cannot be typed", 13, "20245", false, "2024", true},
        {"a year cleared", 13, "19", true, "", true},
        {"letters cannot be typed into a year", 13, "19x9", false, "199", true},
        {"artist", 0, "Moodymann", false, "Moodymann", true},
        {"track", 3, "A2", false, "A2", true},
        {"key", 5, "8A", false, "8A", true},
        {"third comment", 10, "peak & time", false, "peak & time", true},
        {"label", 14, "KDJ", false, "KDJ", true},
    };
    for (const Case& c : cases) {
        // Puts "old" back, so a case that must write nothing can be told by the text of its cell.
        model.reset(0, c.column);
        model.writes.clear();
        QLineEdit* line = edit(0, c.column, QString::fromUtf8(c.typed), c.eraseAll);
        ASSERT_NE(line, nullptr) << c.what;
        EXPECT_EQ(line->text(), QString::fromUtf8(c.shown)) << c.what;
        if (c.written) {
            // One commit makes two writes of the same text, first for display and then for edit;
            // the order is part of the check.
            const std::vector<std::pair<int, QString>> both = {{Qt::DisplayRole, QString::fromUtf8(c.shown)},
                                                               {Qt::EditRole, QString::fromUtf8(c.shown)}};
            EXPECT_EQ(model.writes, both) << c.what;
        } else {
            EXPECT_TRUE(model.writes.empty()) << c.what;
            EXPECT_EQ(model.index(0, c.column).data().toString(), QStringLiteral("old")) << c.what;
        }
        // The window is the editor's parent and would otherwise keep each one until the end of the
        // test.
        delete line;
    }
}

TEST_F(DelegateEditors, LengthTypeBitrateAndFileNameOpenNoEditor)
{
    for (const int column : {7, 11, 12, 15}) {
        // A null editor tells the view that the cell cannot be edited. Each of these columns is
        // asked directly, without going through a view.
        EXPECT_EQ(rig.delegate->createEditor(&rig.window, QStyleOptionViewItem(), model.index(0, column)), nullptr)
            << "column " << column;
    }
}

TEST_F(DelegateEditors, AnUntouchedEditorWritesNothing)
{
    const QModelIndex index = model.index(1, 0);
    // Owned here although the window is its parent: deleting a child takes it off its parent's
    // list, so it is not deleted twice.
    std::unique_ptr<QWidget> editor(rig.delegate->createEditor(&rig.window, QStyleOptionViewItem(), index));
    ASSERT_NE(editor, nullptr);
    rig.delegate->setEditorData(editor.get(), index);
    EXPECT_EQ(qobject_cast<QLineEdit*>(editor.get())->text(), QStringLiteral("old"));
    // Committed right after loading, with no key typed: the text equals the cell's, and not even
    // an equal value may be written.
    rig.delegate->setModelData(editor.get(), &model, index);
    EXPECT_TRUE(model.writes.empty());
}

TEST_F(DelegateEditors, EditorsMatchTheAlternatingRowBackground)
{
    QPalette palette = rig.window.palette();
    palette.setColor(QPalette::Base, QColor("#101010"));
    palette.setColor(QPalette::AlternateBase, QColor("#202020"));
    // Set after the rig was built, so the editors must take the colours the window has now.
    rig.window.setPalette(palette);
    for (const int row : {0, 1}) {
        std::unique_ptr<QWidget> editor(
            rig.delegate->createEditor(&rig.window, QStyleOptionViewItem(), model.index(row, 0)));
        ASSERT_NE(editor, nullptr);
        // Even rows have the base colour and odd rows the alternate one, so the open editor does
        // not stand out from its row.
        EXPECT_EQ(editor->palette().color(QPalette::Base).name(), row == 0 ? "#101010" : "#202020") << "row " << row;
        EXPECT_FALSE(qobject_cast<QLineEdit*>(editor.get())->hasFrame());
    }
}

/** A real edit in the file list: double-click, type, Enter; the song takes the new BPM. */
TEST_F(DelegateEditors, AnEditInTheFileListReachesTheSong)
{
    // Set here so that the test does not depend on the triggers the view chose for itself.
    rig.fileList->setEditTriggers(QAbstractItemView::DoubleClicked);
    const QModelIndex bpm = rig.song(0, 4);
    const QPoint centre = rig.fileList->visualRect(bpm).center();
    // A plain click goes first, as with a real mouse, so the cell is already the current one when
    // the double-click comes.
    QTest::mouseClick(rig.fileList->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    QTest::mouseDClick(rig.fileList->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    QLineEdit* line = nullptr;
    // The pointer is set inside the condition, so it holds the editor as soon as the wait
    // succeeds.
    ASSERT_TRUE(
        testsupport::processEventsUntil([&] { return (line = rig.fileList->findChild<QLineEdit*>()) != nullptr; }));
    line->selectAll();
    QTest::keyClicks(line, QStringLiteral("124.25"));
    QTest::keyClick(line, Qt::Key_Return);
    // The view lets go of a closed editor through the event loop, so it takes some events until
    // the line is gone and the result can be read.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return rig.fileList->findChild<QLineEdit*>() == nullptr; }));
    // Read back twice: from the cell the view shows, and from the song itself, which has to carry
    // the new value too.
    EXPECT_EQ(rig.songs.data(bpm).toString(), QStringLiteral("124.25"));
    EXPECT_EQ(rig.songs.item(bpm)->song()->bpm(), QStringLiteral("124.25"));
}

/** The browser's two panes over the real location tree and file list. */
class RealPanes : public IBrowserDelegateHost
{
public:
    // Owns the window, the panes and the delegate, but only borrows the models and the map, so the
    // rig passed in has to outlive it.
    explicit RealPanes(treetest::LocationTreeRig& rig)
        : m_rig(rig)
    {
        registerScheme(rig.node.map.get());
        root = std::make_unique<PellorScriptRoot>(rig.node.map.get(), nullptr, nullptr);
        delegate = std::make_unique<PellorBrowserItemDelegate>(root.get(), this);
        auto* layout = new QHBoxLayout(&window);
        location = new PellorTreeView(&window);
        fileList = new PellorTreeView(&window);
        layout->addWidget(location);
        layout->addWidget(fileList);
        // No items are made here: the rows are whatever the rig has loaded from its library.
        location->setModel(rig.model.get());
        location->setItemDelegate(delegate.get());
        fileList->setModel(rig.fileList.get());
        fileList->setItemDelegate(delegate.get());
        window.resize(700, 300);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    QWidget* browserWidget() const override { return const_cast<QWidget*>(&window); }
    QTreeView* locationView() const override { return location; }
    QTreeView* fileListView() const override { return fileList; }
    const QAbstractItemModel* locationModel() const override { return m_rig.model.get(); }
    const QAbstractItemModel* fileListModel() const override { return m_rig.fileList.get(); }
    QModelIndex retainedCrateIndex() const override { return retainedCrate; }
    // Fixed answers, as the test below needs neither a retained playlist nor an analysis.
    QModelIndex retainedPlaylistIndex() const override { return QModelIndex(); }
    QString analysedSongPath() const override { return QString(); }
    float analysisProgress() const override { return 0.0f; }

    std::unique_ptr<PellorScriptRoot> root;
    std::unique_ptr<PellorBrowserItemDelegate> delegate;
    // After the delegate in the declaration, so the panes are gone before the delegate they use.
    QWidget window;
    PellorTreeView* location = nullptr;
    PellorTreeView* fileList = nullptr;
    QPersistentModelIndex retainedCrate;

private:
    treetest::LocationTreeRig& m_rig;
};

// Goes the whole way of a rename: the editor in the tree, the item, its folder and at last the row
// in the database.
TEST(DelegateOnTheLibrary, ACrateRenamedInItsEditorIsStoredAndTheRetainedCrateShows)
{
    treetest::LocationTreeRig rig;
    // Both crates are stored before the model is built; the tree then has to load them from the
    // library.
    const FolderPtr house = rig.crate(QStringLiteral("/Crates/House"));
    rig.crate(QStringLiteral("/Crates/House/Deep"), house);
    rig.build();
    // The tree is loaded one level at a time: the root first, so that House can be found, then
    // House, so that Deep can.
    ASSERT_TRUE(rig.load(rig.root("/Crates/")));
    ASSERT_TRUE(rig.load(rig.model->index(QStringLiteral("/Crates/House"))));
    RealPanes panes(rig);
    const QModelIndex houseIndex = rig.model->index(QStringLiteral("/Crates/House"));
    const QModelIndex deep = rig.model->index(QStringLiteral("/Crates/House/Deep"));
    ASSERT_TRUE(deep.isValid());
    // Both levels have to be open, since House needs a place on screen to be sampled and Deep one
    // to be edited.
    panes.location->expand(rig.root("/Crates/"));
    panes.location->expand(houseIndex);
    panes.retainedCrate = houseIndex;
    // Gives the tree the focus, so the retained crate is expected in its full colour #0000c0 and
    // not in the dimmed one.
    dynamic_cast<StringListTranslator*>(rig.node.property("CurrentView")->translator())
        ->setCurrentIdx(PellorBrowserItemDelegate::LocationView);
    const QImage picture = panes.location->viewport()->grab().toImage();
    const QRect cell = panes.location->visualRect(houseIndex);
    EXPECT_TRUE(looksLike(picture.pixelColor(cell.right() - 4, cell.center().y()), QColor("#0000c0")));

    // Opens the editor at once, so it can be looked up without waiting, unlike after a
    // double-click.
    panes.location->edit(deep);
    QLineEdit* line = panes.location->findChild<QLineEdit*>();
    ASSERT_NE(line, nullptr);
    // The editor offers only the last part of the path, not the whole path.
    EXPECT_EQ(line->text(), QStringLiteral("Deep"));
    line->selectAll();
    QTest::keyClicks(line, QStringLiteral("Tech"));
    QTest::keyClick(line, Qt::Key_Return);
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return panes.location->findChild<QLineEdit*>() == nullptr; }));
    EXPECT_EQ(deep.data().toString(), QStringLiteral("Tech"));
    // The folder keeps its parent: only the last part of "/Crates/House/Deep" is replaced by the
    // new name.
    EXPECT_EQ(rig.item(deep)->folder()->path(), QStringLiteral("/Crates/House/Tech"));
    // Exactly one row with the new path shows that the rename was stored and not just shown.
    EXPECT_EQ(librarytest::sqlNumber("select count(*) from Folders where path = '/Crates/House/Tech'"), 1);
}

} // namespace BrowserDelegateTest_cpp
