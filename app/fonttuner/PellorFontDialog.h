#pragma once
// A tool window for trying out the scheme's fonts while the skin runs.
#include "app/fonttuner/PellorFontDialogLine.h"
#include "app/keyboard/PellorKeyboardState.h"
#include "foundation/base/refptr.h"
#include "foundation/state/Property.h"

#include <QDialog>
#include <QStringList>
#include <QString>

#include <memory>
#include <vector>

class PellorScriptRoot;
class QScrollArea;
class StateMap;
class QVBoxLayout;

/**
    One line per font property: its path, the font as text, a chooser and an apply button.
    What the user applies or chooses goes straight into the property, so every skin item
    showing that font follows at once; a change made elsewhere shows in the line.

    Keeps the state map alive while it exists. Lines are only ever added. Lives on the GUI
    thread; changes of its properties made on other threads reach the lines through a
    queued call.
*/
class PellorFontDialog : public QDialog, public Property::Observer
{
    Q_OBJECT

public:
    /** One line of the dialog and the property it shows. */
    struct FontInfo
    {
        QWidget* widget = nullptr;
        Ui_PellorFontDialogLine ui;
        zem::refptr<Property> property;
    };

    /** The scheme's font properties the main window tunes, without their platform suffix. */
    static const QStringList& schemeFonts();

    /** root is not owned and must outlive the dialog's construction. */
    explicit PellorFontDialog(PellorScriptRoot* root, QWidget* parent = nullptr);
    ~PellorFontDialog() override;

    /** Adds a line for the property at path, or at its platform-specific variant; the
        property is created when missing. Nothing happens once the state map is gone. */
    void addProperty(const QString& path, bool platformSpecific);

    /** The lines, in the order added. */
    const std::vector<std::unique_ptr<FontInfo>>& lines() const { return m_lines; }

    void stateChanged(Property* property) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void _selectFontTriggered();
    void _applyFontTriggered();

private:
    void _updateFontFromProperty(FontInfo& line);
    void _selectFontForProperty(const FontInfo& line);
    void _applyFontForProperty(const FontInfo& line);
    void refreshLinesOf(Property* property);

    PellorScriptRoot* m_scriptRoot = nullptr;
    zem::refptr<StateMap> m_stateMap;
    std::vector<std::unique_ptr<FontInfo>> m_lines;
    PellorKeyboardState m_keyboardState;
    QScrollArea* m_scrollArea = nullptr;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_contentLayout = nullptr;
};
