#pragma once
// How the browser's two panes draw and edit their cells.
#include "app/keyboard/PellorKeyboardState.h"
#include "foundation/base/refptr.h"
#include "foundation/state/Property.h"

#include <QAbstractItemDelegate>
#include <QModelIndex>
#include <QStyledItemDelegate>

class IBrowserDelegateHost;
class PellorScriptRoot;
class QObjColorProperty;
class QTreeView;

/**
    The one delegate of the location tree and the file list. Rows get the scheme's colours:
    the current row, the selected rows and the retained crate or playlist each have their own
    pair of colours, a dimmer one while the pane has not the browser's focus (the index of
    "/Engine/Browser/CurrentView"). A row that is only current shows no highlight. The BPM
    cell of the song under analysis shows a progress bar instead. Editable file-list columns
    get a line edit whose validator must accept the whole text before anything is written;
    while an editor is open the keyboard state "All" is raised, so typed keys reach it and
    not the key mapping.

    Colours are read from their properties at each paint, so a scheme change shows at the
    next repaint. Without a host (null), cells are painted the stock way. GUI thread only.
*/
class PellorBrowserItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    /** The panes as "/Engine/Browser/CurrentView" numbers them. */
    enum BrowserViewType
    {
        NoFocusView = 0,
        LocationView = 1,
        FileListView = 2,
        SearchView = 3,
        FilterView = 4,
        LastView = 5
    };
    Q_ENUM(BrowserViewType)

    /** Takes the colours and the focus property from root's map and makes the keyboard state
        "All"; host (not owned) may be null. */
    PellorBrowserItemDelegate(PellorScriptRoot* root, IBrowserDelegateHost* host, QObject* parent = nullptr);
    ~PellorBrowserItemDelegate() override;
    PellorBrowserItemDelegate(const PellorBrowserItemDelegate&) = delete;
    PellorBrowserItemDelegate& operator=(const PellorBrowserItemDelegate&) = delete;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    /** A frameless line edit for the editable file-list columns (and the location tree's one
        column); null for length, type, bitrate and file name. */
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    /** Writes a modified text the validator fully accepts, with the display role and then the
        edit role; writes nothing otherwise. */
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private slots:
    void closeEditorSlot(QWidget* editor, QAbstractItemDelegate::EndEditHint hint);
    /** The focus pane's number, 0 when it is unknown or out of range. */
    BrowserViewType _locateCurrentViewType() const;
    QTreeView* _viewForType(BrowserViewType type) const;
    bool _indexModelHasFocus(const QModelIndex& index) const;
    bool _isIndexCurrent(const QModelIndex& index) const;
    bool _isIndexSelected(const QModelIndex& index) const;
    bool _isIndexRetained(const QModelIndex& index) const;
    void _tunePaletteForIndex(QPalette& palette, const QModelIndex& index) const;

private:
    /** The pane that shows the index's model, null for any other model. */
    QTreeView* _viewOfIndex(const QModelIndex& index) const;
    /** The colour a wrapper holds now; black without a wrapper. */
    static QColor _colorOf(const QObjColorProperty* color);

    PellorScriptRoot* m_scriptRoot;
    IBrowserDelegateHost* m_host;
    // Refreshed at every paint; the palette tuning of the same paint reads it.
    mutable int m_viewType = NoFocusView;
    zem::refptr<Property> m_currentView;
    QObjColorProperty* m_highlight = nullptr;
    QObjColorProperty* m_inactiveHighlight = nullptr;
    QObjColorProperty* m_highlightedText = nullptr;
    QObjColorProperty* m_current = nullptr;
    QObjColorProperty* m_inactiveCurrent = nullptr;
    QObjColorProperty* m_currentText = nullptr;
    QObjColorProperty* m_retained = nullptr;
    QObjColorProperty* m_inactiveRetained = nullptr;
    QObjColorProperty* m_retainedText = nullptr;
    PellorKeyboardState m_keyboardState;
};
