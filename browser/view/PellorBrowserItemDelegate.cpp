/*
 * Paints and edits the cells of the browser's two panes, asking the host for the views, models,
 * retained folders and analysis state. A paint first refreshes the focused pane's number, then
 * either draws a progress bar or hands over to the stock painting, which calls back into
 * initStyleOption for the row's state and colours. Both routes end in the same palette tuning, so
 * a bar matches its row. Editing runs from createEditor through setEditorData and setModelData to
 * closeEditorSlot, with the keyboard state raised at the start and reset at the end.
 */
#include "browser/view/PellorBrowserItemDelegate.h"

#include "app/qml/QObjColorProperty.h"
#include "app/script/PellorScriptRoot.h"
#include "browser/filelist/PellorAudioDataTableModel.h"
#include "browser/view/IBrowserDelegateHost.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/StringListTranslator.h"
#include "library/items/MediaItem.h"
#include "library/items/Song.h"

#include <QApplication>
#include <QDebug>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPainter>
#include <QRegExp>
#include <QRegExpValidator>
#include <QStyle>
#include <QStyleOptionProgressBar>
#include <QTreeView>

#include <cmath>

namespace PellorBrowserItemDelegate_cpp {

const int kBpmColumn = 4;
const int kYearColumn = 13;

/** The validator pattern of a column's editor; null for the columns that cannot be edited. */
const char* editorPattern(int column)
{
    // Column 0 falls to the default, which is how the location tree's names become editable with
    // free text. The BPM pattern insists on a decimal point: "128.0" and ".5" match in full, "128"
    // is only the beginning of a match. The year pattern takes up to four digits, the empty text
    // included.
    switch (column) {
    case kBpmColumn: return "[0-9]*\\.[0-9]+";
    case kYearColumn: return "([0-9]{,4})";
    case 7:  // length
    case 11: // type
    case 12: // bitrate
        return nullptr;
    default: return column >= 0 && column < 15 ? ".*" : nullptr;
    }
}

/** Percent of an analysis as drawn: whole, 0 to 100, 0 for anything that is not a number. */
int progressPercent(float progress)
{
    // NaN has to be caught before the cast, since it fails both range comparisons and converting
    // it to int is undefined.
    if (std::isnan(progress) || progress <= 0.0f)
        return 0;
    if (progress >= 100.0f)
        return 100;
    // The cast cuts the fraction off, so 42.9 gives 42 and 100 appears only once the analysis
    // reports it.
    return static_cast<int>(progress);
}

void setSolid(QPalette& palette, QPalette::ColorRole role, const QColor& color)
{
    // All colour groups are set, so the style finds the same colour whether the window is active,
    // inactive or disabled; the dimmer look comes from the chosen property alone.
    palette.setBrush(QPalette::All, role, QBrush(color, Qt::SolidPattern));
}

} // namespace PellorBrowserItemDelegate_cpp

using namespace PellorBrowserItemDelegate_cpp;

PellorBrowserItemDelegate::PellorBrowserItemDelegate(PellorScriptRoot* root, IBrowserDelegateHost* host,
                                                     QObject* parent)
    : QStyledItemDelegate(parent)
    , m_scriptRoot(root)
    , m_host(host)
{
    // Without a root the colour pointers stay null, which _colorOf turns into black, and the
    // missing focus property reads as NoFocusView.
    if (m_scriptRoot != nullptr) {
        m_keyboardState = PellorKeyboardState::create(QStringLiteral("All"), m_scriptRoot);
        if (StateMap* map = m_scriptRoot->stateMap())
            m_currentView = map->getProperty("/Engine/Browser/CurrentView");
        // Needs m_currentView, so it comes after the property lookup.
        m_viewType = _locateCurrentViewType();
        m_highlight = m_scriptRoot->getColorProperty(QStringLiteral("/Scheme/Highlight"));
        m_inactiveHighlight = m_scriptRoot->getColorProperty(QStringLiteral("/Scheme/Browser/InactiveHighlight"));
        m_highlightedText = m_scriptRoot->getColorProperty(QStringLiteral("/Scheme/Browser/HighlightedText"));
        m_current = m_scriptRoot->getColorProperty(QStringLiteral("/Scheme/Browser/Current"));
        m_inactiveCurrent = m_scriptRoot->getColorProperty(QStringLiteral("/Scheme/Browser/InactiveCurrent"));
        m_currentText = m_scriptRoot->getColorProperty(QStringLiteral("/Scheme/Browser/CurrentText"));
        m_retained = m_scriptRoot->getColorProperty(QStringLiteral("/Scheme/Browser/Retained"));
        m_inactiveRetained = m_scriptRoot->getColorProperty(QStringLiteral("/Scheme/Browser/InactiveRetained"));
        m_retainedText = m_scriptRoot->getColorProperty(QStringLiteral("/Scheme/Browser/RetainedText"));
    }
    connect(this, &QAbstractItemDelegate::closeEditor, this, &PellorBrowserItemDelegate::closeEditorSlot);
}

PellorBrowserItemDelegate::~PellorBrowserItemDelegate() = default;

void PellorBrowserItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const
{
    // Must precede every branch: the stock paint below calls initStyleOption, whose palette tuning
    // reads this cached number.
    m_viewType = _locateCurrentViewType();
    // Location tree cells leave here too; their colours still come from initStyleOption, which the
    // base class calls while painting.
    if (m_host == nullptr || index.model() != m_host->fileListModel() || option.version < 4
        || option.type != QStyleOption::SO_ViewItem) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QStyleOptionViewItem copy(option);
    const QString analysed = m_host->analysedSongPath();
    const QTreeView* fileList = m_host->fileListView();
    const auto* model =
        fileList != nullptr ? qobject_cast<const PellorAudioDataTableModel*>(fileList->model()) : nullptr;
    QWidget* widget = m_host->browserWidget();
    bool analysing = false;
    if (model != nullptr && index.column() == kBpmColumn && !analysed.isEmpty() && widget != nullptr) {
        // Songs are matched by full path, so every row showing the same file gets the bar.
        const MediaItem* item = model->item(index);
        const SongPtr song = item != nullptr ? item->song() : SongPtr();
        analysing = song != nullptr && song->fullPath() == analysed;
    }
    if (!analysing) {
        QStyledItemDelegate::paint(painter, copy, index);
        return;
    }
    QStyleOptionProgressBar bar;
    bar.initFrom(widget);
    bar.state = QStyle::State_Enabled;
    bar.direction = QApplication::layoutDirection();
    bar.rect = copy.rect;
    bar.fontMetrics = QApplication::fontMetrics();
    bar.minimum = 0;
    bar.maximum = 100;
    bar.progress = progressPercent(m_host->analysisProgress());
    bar.text = QString::asprintf("%d%%", bar.progress);
    bar.textAlignment = Qt::AlignCenter;
    bar.textVisible = false;
    // Replaces the widget's highlight colours only if the row is selected; otherwise the bar keeps
    // those initFrom took over.
    _tunePaletteForIndex(bar.palette, index);
    widget->style()->drawControl(QStyle::CE_ProgressBar, &bar, painter, nullptr);
}

QWidget* PellorBrowserItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& /*option*/,
                                                 const QModelIndex& index) const
{
    const char* pattern = editorPattern(index.column());
    if (pattern == nullptr)
        return nullptr;
    auto* editor = new QLineEdit(parent);
    editor->setFrame(false);
    QPalette palette = m_host != nullptr && m_host->browserWidget() != nullptr ? m_host->browserWidget()->palette()
                                                                               : editor->palette();
    // The editor sits on the row's own background, which alternates.
    if (index.row() % 2 == 1)
        palette.setColor(QPalette::Base, palette.color(QPalette::AlternateBase));
    editor->setPalette(palette);
    // The editor is the validator's parent and deletes it along with itself.
    editor->setValidator(new QRegExpValidator(QRegExp(QString::fromLatin1(pattern), Qt::CaseSensitive), editor));
    m_keyboardState.raise();
    return editor;
}

void PellorBrowserItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    // setText also clears the line edit's modified flag, which setModelData relies on to tell a
    // typed change from the text loaded here.
    const QVariant value = index.data(Qt::UserRole);
    qDebug() << "editing" << value.toString();
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        line->setText(value.toString());
}

void PellorBrowserItemDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    qDebug() << "save column" << index.column();
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (line == nullptr || model == nullptr || !line->isModified())
        return;
    QString text = line->text();
    qDebug() << "new data" << text;
    if (const QValidator* validator = line->validator()) {
        int position = 0;
        // Intermediate counts as a refusal as well: a BPM typed as "128" is dropped and the model
        // keeps its old value, while "128.0" goes through.
        if (validator->validate(text, position) != QValidator::Acceptable) {
            qDebug() << "rejected by validator at" << position;
            return;
        }
    }
    // The location tree renames on the second write.
    model->setData(index, QVariant(text), Qt::DisplayRole);
    model->setData(index, QVariant(text), Qt::EditRole);
}

void PellorBrowserItemDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (option->version < 4 || option->type != QStyleOption::SO_ViewItem)
        return;
    // The selection is asked from the view rather than read from the option's state, because the
    // state is what gets rewritten here.
    const bool current = _isIndexCurrent(index);
    const bool selected = _isIndexSelected(index);
    if (current && !selected) {
        // The cursor row alone is not highlighted.
        option->state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
    } else if (_isIndexRetained(index)) {
        // Makes the style fill a retained row with the highlight brush although the selection does
        // not hold it. A retained row that is current but unselected takes the branch above and
        // stays unfilled.
        option->state |= QStyle::State_Selected;
        option->state &= ~QStyle::State_HasFocus;
    }
    _tunePaletteForIndex(option->palette, index);
}

// Counterpart of the raise in createEditor; the base class emits closeEditor both when an edit is
// committed and when it is cancelled.
void PellorBrowserItemDelegate::closeEditorSlot(QWidget* /*editor*/, QAbstractItemDelegate::EndEditHint /*hint*/)
{
    if (m_host != nullptr)
        m_keyboardState.reset();
}

PellorBrowserItemDelegate::BrowserViewType PellorBrowserItemDelegate::_locateCurrentViewType() const
{
    if (m_currentView == nullptr || m_currentView->translator() == nullptr)
        return NoFocusView;
    const int index = StringListTranslator::currentIndexFromState(m_currentView->state());
    // Checked before the cast so that no number outside the enum gets in: 2 becomes FileListView,
    // 7 becomes NoFocusView.
    return index >= NoFocusView && index <= LastView ? static_cast<BrowserViewType>(index) : NoFocusView;
}

QTreeView* PellorBrowserItemDelegate::_viewForType(BrowserViewType type) const
{
    if (m_host == nullptr)
        return nullptr;
    switch (type) {
    case LocationView: return m_host->locationView();
    case FileListView: return m_host->fileListView();
    default: return nullptr;
    }
}

// Compares with the number cached by the last paint, not with the property's present value. Focus
// on the search or filter view leaves both panes dimmed.
bool PellorBrowserItemDelegate::_indexModelHasFocus(const QModelIndex& index) const
{
    if (m_host == nullptr || m_viewType == NoFocusView)
        return false;
    if (index.model() == m_host->locationModel())
        return m_viewType == LocationView;
    if (index.model() == m_host->fileListModel())
        return m_viewType == FileListView;
    return false;
}

QTreeView* PellorBrowserItemDelegate::_viewOfIndex(const QModelIndex& index) const
{
    if (m_host == nullptr || !index.isValid())
        return nullptr;
    if (index.model() == m_host->locationModel())
        return _viewForType(LocationView);
    if (index.model() == m_host->fileListModel())
        return _viewForType(FileListView);
    return nullptr;
}

bool PellorBrowserItemDelegate::_isIndexCurrent(const QModelIndex& index) const
{
    const QTreeView* view = _viewOfIndex(index);
    if (view == nullptr)
        return false;
    const QModelIndex current = view->currentIndex();
    // The column is left out on purpose of the comparison, so every cell of the current row counts
    // as current. The parent is needed because tree rows are numbered afresh under each parent.
    return current.isValid() && current.row() == index.row() && current.parent() == index.parent();
}

bool PellorBrowserItemDelegate::_isIndexSelected(const QModelIndex& index) const
{
    const QTreeView* view = _viewOfIndex(index);
    return view != nullptr && view->selectionModel() != nullptr && view->selectionModel()->isSelected(index);
}

bool PellorBrowserItemDelegate::_isIndexRetained(const QModelIndex& index) const
{
    // An invalid index is turned away first, as it would equal the invalid index the host returns
    // when nothing is retained.
    if (m_host == nullptr || !index.isValid() || index.model() != m_host->locationModel())
        return false;
    return index == m_host->retainedCrateIndex() || index == m_host->retainedPlaylistIndex();
}

void PellorBrowserItemDelegate::_tunePaletteForIndex(QPalette& palette, const QModelIndex& index) const
{
    const bool focus = _indexModelHasFocus(index);
    const QObjColorProperty* highlight = nullptr;
    const QObjColorProperty* text = nullptr;
    const bool selected = _isIndexSelected(index);
    // The order settles overlaps: current and selected wins over retained, and retained wins over
    // merely selected. A retained crate that is selected but not current therefore shows the
    // retained colours. Focus picks between two highlights, while the text colour is the same in
    // both cases.
    if (selected && _isIndexCurrent(index)) {
        highlight = focus ? m_current : m_inactiveCurrent;
        text = m_currentText;
    } else if (_isIndexRetained(index)) {
        highlight = focus ? m_retained : m_inactiveRetained;
        text = m_retainedText;
    } else if (selected) {
        highlight = focus ? m_highlight : m_inactiveHighlight;
        text = m_highlightedText;
    } else {
        // Plain rows, and rows that are only current, keep the palette they came with.
        return;
    }
    setSolid(palette, QPalette::Highlight, _colorOf(highlight));
    setSolid(palette, QPalette::HighlightedText, _colorOf(text));
}

QColor PellorBrowserItemDelegate::_colorOf(const QObjColorProperty* color)
{
    return color != nullptr ? color->getColor() : QColor(Qt::black);
}
