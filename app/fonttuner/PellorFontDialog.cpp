/*
 * Shows font properties as editable lines and writes the user's choice back into them. addProperty
 * creates a line, observes its property and fills in the text; later changes come through
 * stateChanged and refreshLinesOf on the GUI thread. In the other direction, a button or the
 * return key leads to a slot that finds the line by its sender and writes to that line's property.
 * m_lines ties widgets to properties, and the destructor stops observing before it lets the lines
 * go.
 */
#include "app/fonttuner/PellorFontDialog.h"

#include "app/AppLog.h"
#include "app/script/PellorScriptRoot.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/Translator.h"

#include <QEvent>
#include <QFont>
#include <QFontDialog>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpacerItem>
#include <QThread>
#include <QVBoxLayout>

const QStringList& PellorFontDialog::schemeFonts()
{
    // Built on the first call and shared afterwards, so the returned reference stays valid until
    // the program ends.
    static const QStringList fonts {
        QStringLiteral("/Scheme/Browser/Fonts/HeaderView"),
        QStringLiteral("/Scheme/Browser/Fonts/Browser"),
        QStringLiteral("/Scheme/Fonts/Artist"),
        QStringLiteral("/Scheme/Fonts/Song"),
        QStringLiteral("/Scheme/Fonts/Durations"),
        QStringLiteral("/Scheme/Fonts/DurationLabel"),
        QStringLiteral("/Scheme/Fonts/DeckLabel"),
        QStringLiteral("/Scheme/Fonts/DeckLabelLarge"),
        QStringLiteral("/Scheme/Fonts/LabelLarge"),
        QStringLiteral("/Scheme/Fonts/Label"),
        QStringLiteral("/Scheme/Fonts/Button"),
        QStringLiteral("/Scheme/Fonts/Headline"),
        QStringLiteral("/Scheme/Fonts/ComboBox"),
        QStringLiteral("/Scheme/Fonts/ValueBox"),
        QStringLiteral("/Scheme/Fonts/ValueBoxSmall"),
        QStringLiteral("/Scheme/Fonts/BPM"),
        QStringLiteral("/Scheme/Fonts/ToolTip"),
        QStringLiteral("/Scheme/Fonts/SamplerIndex"),
        QStringLiteral("/Scheme/Fonts/SetupWizard/Headline"),
        QStringLiteral("/Scheme/Fonts/SetupWizard/ContinuousText"),
        QStringLiteral("/Scheme/Fonts/MessageBox/Headline"),
        QStringLiteral("/Scheme/Fonts/MessageBox/ContinuousText"),
    };
    return fonts;
}

// With a null root the dialog still opens, but it has no state map, so addProperty adds nothing
// and no keyboard state is created.
PellorFontDialog::PellorFontDialog(PellorScriptRoot* root, QWidget* parent)
    : QDialog(parent)
    , m_scriptRoot(root)
    , m_stateMap(root != nullptr ? root->stateMap() : nullptr)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that is always shown keeps the viewport's width the same whether or not the lines
    // overflow.
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(m_scrollArea);

    // Made without a parent; setWidget below hands it to the scroll area, which then deletes it.
    // Its layout has to be in place before that call.
    m_content = new QWidget;
    m_contentLayout = new QVBoxLayout(m_content);
    // Lines stack at the top; the spacer takes what is left below them.
    m_contentLayout->addItem(new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Expanding));
    m_scrollArea->setWidget(m_content);
    m_scrollArea->viewport()->installEventFilter(this);

    setWindowTitle(tr("Pellor Font Tuner"));
    if (m_scriptRoot != nullptr)
        m_keyboardState = PellorKeyboardState::create(QStringLiteral("All"), m_scriptRoot);
}

// Observers are removed while the lines still hold their properties. Clearing m_lines frees only
// the FontInfo records; the line widgets are children of m_content and are deleted with the
// dialog's other children.
PellorFontDialog::~PellorFontDialog()
{
    if (m_scrollArea != nullptr)
        m_scrollArea->viewport()->removeEventFilter(this);
    for (const auto& line : m_lines)
        line->property->removeObserver(this);
    m_lines.clear();
    m_keyboardState = PellorKeyboardState();
    m_stateMap = nullptr;
}

void PellorFontDialog::addProperty(const QString& path, bool platformSpecific)
{
    if (!m_stateMap)
        return;
    const QString used = platformSpecific ? PellorScriptRoot::platformSpecificPropertyPath(path) : path;
    zem::refptr<Property> property = m_stateMap->getProperty(used.toUtf8().constData());
    if (!property)
        return;
    // Tells at once when the property has a value; the line is filled below anyway.
    property->addObserver(this);

    // Held by pointer so that a FontInfo keeps its address when m_lines grows; a slot may be
    // working on one while another line is added.
    auto line = std::make_unique<FontInfo>();
    line->property = property;
    line->widget = new QWidget;
    line->ui.setupUi(line->widget);
    line->ui.pathLineEdit->setText(used);
    connect(line->ui.browseButton, &QToolButton::clicked, this, &PellorFontDialog::_selectFontTriggered);
    connect(line->ui.fontLineEdit, &QLineEdit::returnPressed, this, &PellorFontDialog::_applyFontTriggered);
    connect(line->ui.applyButton, &QToolButton::clicked, this, &PellorFontDialog::_applyFontTriggered);

    // The spacer is always the last item, so count() - 1 is the place just above it: 0 for the
    // first line, 2 when two lines exist.
    m_contentLayout->insertWidget(m_contentLayout->count() - 1, line->widget);
    line->widget->show();
    // The scroll area does not resize its content on its own, so the new line would stay outside
    // the visible part without this.
    m_content->resize(m_content->sizeHint());
    m_lines.push_back(std::move(line));
    // line is null after the move above, so the record is reached through the vector.
    _updateFontFromProperty(*m_lines.back());
}

void PellorFontDialog::stateChanged(Property* property)
{
    if (QThread::currentThread() == thread()) {
        refreshLinesOf(property);
        return;
    }
    // Queued to the dialog: dropped should it be gone by then. The property is only
    // compared, never touched, until a line that holds it is found.
    QMetaObject::invokeMethod(
        this, [this, property] { refreshLinesOf(property); }, Qt::QueuedConnection);
}

void PellorFontDialog::refreshLinesOf(Property* property)
{
    // The loop does not stop at the first match, because the same property may have been added
    // more than once.
    for (const auto& line : m_lines) {
        if (line->property.get() == property)
            _updateFontFromProperty(*line);
    }
}

void PellorFontDialog::_selectFontTriggered()
{
    for (const auto& line : m_lines) {
        if (sender() == line->ui.browseButton) {
            _selectFontForProperty(*line);
            // Leaves the loop straight away: the chooser ran an event loop, and a line added
            // meanwhile may have moved the vector's storage.
            return;
        }
    }
}

void PellorFontDialog::_applyFontTriggered()
{
    for (const auto& line : m_lines) {
        // Return in the text field and a click on the button both mean apply, so either sender
        // identifies the line.
        if (sender() == line->ui.applyButton || sender() == line->ui.fontLineEdit) {
            _applyFontForProperty(*line);
            return;
        }
    }
}

void PellorFontDialog::changeEvent(QEvent* event)
{
    // isActiveWindow() already gives the new state here, so the dialog's keyboard state is on only
    // while its window is active.
    if (event->type() == QEvent::ActivationChange)
        m_keyboardState.toggle(isActiveWindow());
    QDialog::changeEvent(event);
}

bool PellorFontDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Lines follow the window's width; only vertical scrolling exists.
    if (m_scrollArea != nullptr && watched == m_scrollArea->viewport() && event->type() == QEvent::Resize)
        m_content->setFixedWidth(m_scrollArea->viewport()->width());
    return QDialog::eventFilter(watched, event);
}

// A property without a translator leaves the text as it was.
void PellorFontDialog::_updateFontFromProperty(FontInfo& line)
{
    if (Translator* translator = line.property->translator())
        line.ui.fontLineEdit->setText(translator->string());
}

void PellorFontDialog::_selectFontForProperty(const FontInfo& line)
{
    Translator* translator = line.property->translator();
    const QString text = translator != nullptr ? translator->string() : QString();
    QFont font;
    // Qt warns of every text it cannot read; the empty text of a new property is expected.
    if (text.isEmpty() || !font.fromString(text)) {
        qCDebug(lcApp) << "GUI:"
                       << "void PellorFontDialog::_selectFontForProperty(const PellorFontDialog::FontInfo &)"
                       << "Font is invalid, path:" << line.property->path().c_str() << ", font:" << text;
        // The chooser then starts from the application's default font.
        font = QFont();
    }

    QFontDialog chooser(font, this);
    chooser.setOption(QFontDialog::DontUseNativeDialog);
    if (chooser.exec() != QDialog::Accepted)
        return;
    const QString chosen = chooser.selectedFont().toString();
    // The chooser ran an event loop: the property may have another translator by now.
    translator = line.property->translator();
    // A property that has no value yet gets a string state holding the chosen font; an existing
    // string translator is changed in place further down.
    if (translator == nullptr) {
        line.property->replace(StringTranslator::createInitialState(chosen.toStdString(), false), true);
        return;
    }
    // A property of another kind is no font: it keeps its value.
    if (auto* string = qobject_cast<StringTranslator*>(translator))
        string->setString(chosen);
}

// Unlike the chooser, this creates no value: without a string translator the typed text is not
// written.
void PellorFontDialog::_applyFontForProperty(const FontInfo& line)
{
    // Written as typed: skin items read whatever the text parses to.
    if (auto* string = qobject_cast<StringTranslator*>(line.property->translator()))
        string->setString(line.ui.fontLineEdit->text());
}
