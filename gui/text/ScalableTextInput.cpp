/*
 * Runs an editable single-line text field as a Qt Quick item on top of Qt's private line control,
 * which holds the text, cursor, selection, mask and validator. Key, pointer and input-method
 * events become calls on the control; its signals come back to slots that resize the item, scroll,
 * repaint and emit the QML notifications. Drawing is done by a child canvas that calls back into
 * the field's paint. One scroll offset serves painting, hit testing and the cursor delegate, so
 * that all three agree on where the text lies.
 */
#include "gui/text/ScalableTextInput.h"

#include "gui/DevicePixelPaintedItem.h"

#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QInputMethod>
#include <QPainter>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlInfo>
#include <QQuickWindow>
#include <QTextLayout>
#include <QtWidgets/private/qwidgetlinecontrol_p.h>

/**
    The texture the field is drawn into: a child covering the field's bounding rectangle,
    so the cursor column right of the item is drawn too. It takes no input; the field
    handles the pointer.
*/
class ScalableTextInputCanvas : public DevicePixelPaintedItem
{
public:
    explicit ScalableTextInputCanvas(ScalableTextInput* field)
        : DevicePixelPaintedItem(field)
        , m_field(field)
    {
    }

    void paint(QPainter* painter) override { m_field->paint(painter); }

private:
    // Not owned: the field creates the canvas and is passed to the base class as its parent.
    ScalableTextInput* m_field;
};

// State and text geometry behind the field. The control keeps the editing state; kept here are the
// settings it has no place for and the values last announced to QML, which decide whether a signal
// is due. The control works in layout coordinates, and textOrigin converts between those and item
// coordinates.
class ScalableTextInputPrivate
{
public:
    explicit ScalableTextInputPrivate(ScalableTextInput* item)
        : q(item)
        , control(std::make_unique<QWidgetLineControl>(QString()))
    {
    }

    /** The cursor's x in the layout, a pre-edit's cursor offset included while one is
        active. */
    qreal cursorLayoutX() const
    {
        // While text is being composed the control's cursor stays where the pre-edit text is
        // inserted, and the pre-edit cursor counts from there: cursor 3 with pre-edit cursor 2
        // gives the x of layout position 5.
        const int preedit = control->composeMode() ? control->preeditCursor() : 0;
        return control->cursorToX(control->cursor() + preedit);
    }

    int textWidth() const { return qRound(control->naturalTextWidth()); }

    int lineHeight() const { return qRound(control->textLayout()->lineAt(0).height()); }

    /** Where the layout's origin lies in item coordinates. */
    QPoint textOrigin() const
    {
        // The offset is added here but subtracted in the auto-scroll case below: a value of 12
        // starts the text at x 12 here and at x -12 there.
        if (!autoScroll)
            return QPoint(scrollOffset, 0);
        const QRectF bounds = q->boundingRect();
        // The font's ascent against the layout's keeps the baseline still when another
        // script changes the layout's ascent.
        return QPoint(qRound(bounds.left()) - scrollOffset,
                      qRound(bounds.top()) + QFontMetrics(font).ascent() - control->ascent());
    }

    /** The text position nearest to item x; the pointer's x is truncated first. */
    int xToPos(qreal x) const { return control->xToPos(int(x) - textOrigin().x(), QTextLine::CursorBetweenCharacters); }

    // Computes scrollOffset anew from the text's width, the bounding width and the cursor. Without
    // auto-scroll it comes from the alignment alone. With auto-scroll, text that fits is aligned,
    // and longer text moves only when the cursor would leave the visible part or free space would
    // open at the right.
    void updateHorizontalScroll()
    {
        const int cix = qRound(cursorLayoutX());
        const int bw = qRound(q->boundingRect().width());
        const int used = textWidth();
        if (!autoScroll) {
            if (hAlign == ScalableTextInput::AlignRight)
                scrollOffset = int(q->width() - used);
            else if (hAlign == ScalableTextInput::AlignHCenter)
                scrollOffset = int((q->width() - used) * 0.5);
            else
                scrollOffset = 0;
            return;
        }
        // The bounding width includes the cursor's column, and a negative offset moves the text to
        // the right. With used 60 and bw 101, right alignment gives -40, so the text covers 40 to
        // 100 and the cursor after it still has a column; centring gives -20.
        if (used <= bw) {
            switch (hAlign & ~0xF0) {
            case ScalableTextInput::AlignRight: scrollOffset = used - bw + 1; break;
            case ScalableTextInput::AlignHCenter: scrollOffset = (used - bw) / 2; break;
            default: scrollOffset = 0; break;
            }
        } else if (cix - scrollOffset >= bw) {
            // The cursor is beyond the right edge: with bw 101, offset 0 and the cursor at 150 the
            // offset becomes 50, which puts the cursor at 100, the last visible column.
            scrollOffset = cix - bw + 1;
        } else if (cix - scrollOffset < 0 && scrollOffset < used) {
            // The cursor is left of the visible part, so its place becomes the new left edge.
            scrollOffset = cix;
        } else if (used - scrollOffset < bw) {
            // The text's end has come inside the right edge, as after deleting at the end. With
            // used 120, bw 101 and offset 50 the text would end at 70; the offset becomes 20 and
            // the text ends at 100 again.
            scrollOffset = used - bw + 1;
        }
    }

    ScalableTextInput* q;
    std::unique_ptr<QWidgetLineControl> control;
    ScalableTextInputCanvas* canvas = nullptr;
    QFont font;
    QColor color = QColor(Qt::black);
    QColor selectionColor;
    QColor selectedTextColor;
    ScalableTextInput::HAlignment hAlign = ScalableTextInput::AlignLeft;
    // Reads as null once the component is destroyed elsewhere; the field never deletes it.
    QPointer<QQmlComponent> cursorComponent;
    // The delegate's instance, deleted by the field when the delegate is cleared or a new instance
    // is made. While it exists, paint draws no cursor of its own.
    QPointer<QQuickItem> cursorItem;
    // Held so that moveCursor is connected only once however often one delegate replaces another,
    // and can be disconnected when the delegate is cleared.
    QMetaObject::Connection cursorFollower;
    // The selection's ends as last announced to QML. With nothing selected both hold the cursor
    // position, where the control itself would answer -1.
    int lastSelectionStart = 0;
    int lastSelectionEnd = 0;
    // Compared in onTextChanged, so that an edit which leaves the acceptability as it was sends no
    // signal.
    bool lastAcceptable = false;
    // In pixels. With auto-scroll it is how far the text is shifted to the left; without it, the x
    // at which the text starts.
    int scrollOffset = 0;
    bool activeFocusOnPress = true;
    bool cursorVisible = false;
    bool autoScroll = true;
    bool selectByMouse = false;
    Qt::InputMethodHints inputMethodHints = Qt::ImhNone;
};

ScalableTextInput::ScalableTextInput(QQuickItem* parent)
    : QQuickItem(parent)
    , d(std::make_unique<ScalableTextInputPrivate>(this))
{
    QWidgetLineControl* control = d->control.get();
    // Accessibility notices of the control name the field.
    control->setAccessibleObject(this);
    control->setCursorWidth(1);
    control->setPasswordCharacter(QLatin1Char('*'));
    // The canvas must exist before the first updateSize, which repaints through it and, by setting
    // the implicit size, can also run geometryChanged.
    d->canvas = new ScalableTextInputCanvas(this);
    setAcceptedMouseButtons(Qt::LeftButton);
    // Qt Quick offers input methods only to items that carry this flag.
    setFlag(ItemAcceptsInputMethod);
    connect(control, &QWidgetLineControl::cursorPositionChanged, this, &ScalableTextInput::onCursorPositionChanged);
    connect(control, &QWidgetLineControl::selectionChanged, this, &ScalableTextInput::onSelectionChanged);
    connect(control, &QWidgetLineControl::textChanged, this, &ScalableTextInput::onTextChanged);
    connect(control, &QWidgetLineControl::accepted, this, &ScalableTextInput::accepted);
    // The control reports here what changes on screen without an edit, such as the blink of the
    // cursor. The rectangle it passes is dropped, as the whole canvas is repainted.
    connect(control, &QWidgetLineControl::updateNeeded, this, &ScalableTextInput::repaint);
    updateSize(true);
    updateCanvasGeometry();
    d->lastAcceptable = control->hasAcceptableInput();
    d->lastSelectionStart = 0;
    d->lastSelectionEnd = 0;
    // The control's palette supplies the defaults, so the getters agree with what is drawn before
    // a skin sets a colour.
    d->selectionColor = control->palette().color(QPalette::Highlight);
    d->selectedTextColor = control->palette().color(QPalette::HighlightedText);
}

ScalableTextInput::~ScalableTextInput()
{
    // The control's signals must not reach a half-destroyed item.
    d->control->disconnect(this);
}

QString ScalableTextInput::text() const
{
    return d->control->text();
}

void ScalableTextInput::setText(const QString& text)
{
    // Returning early also leaves the cursor and selection alone. A real change continues through
    // the control's textChanged signal into onTextChanged, which emits the item's own signals.
    if (text == d->control->text())
        return;
    d->control->setText(text);
}

QColor ScalableTextInput::color() const
{
    return d->color;
}

void ScalableTextInput::setColor(const QColor& color)
{
    if (color == d->color)
        return;
    d->color = color;
    repaint();
    emit colorChanged(color);
}

QColor ScalableTextInput::selectionColor() const
{
    return d->selectionColor;
}

void ScalableTextInput::setSelectionColor(const QColor& color)
{
    if (color == d->selectionColor)
        return;
    d->selectionColor = color;
    // The control takes the selection's colours from its palette when it draws, so the palette is
    // copied, changed and handed back; the member only serves the getter and the comparison above.
    QPalette palette = d->control->palette();
    palette.setBrush(QPalette::Highlight, QBrush(color));
    d->control->setPalette(palette);
    repaint();
    emit selectionColorChanged(color);
}

QColor ScalableTextInput::selectedTextColor() const
{
    return d->selectedTextColor;
}

void ScalableTextInput::setSelectedTextColor(const QColor& color)
{
    if (color == d->selectedTextColor)
        return;
    d->selectedTextColor = color;
    QPalette palette = d->control->palette();
    palette.setBrush(QPalette::HighlightedText, QBrush(color));
    d->control->setPalette(palette);
    repaint();
    emit selectedTextColorChanged(color);
}

QFont ScalableTextInput::font() const
{
    return d->font;
}

void ScalableTextInput::setFont(const QFont& font)
{
    if (font == d->font)
        return;
    d->font = font;
    // The control needs the new font first: the delegate's x and the implicit size below are read
    // from the layout it makes with it.
    d->control->setFont(font);
    if (d->cursorItem) {
        d->cursorItem->setHeight(QFontMetrics(font).height());
        moveCursor();
    }
    updateSize(true);
    emit fontChanged(font);
}

ScalableTextInput::HAlignment ScalableTextInput::hAlign() const
{
    return d->hAlign;
}

void ScalableTextInput::setHAlign(HAlignment alignment)
{
    if (alignment == d->hAlign)
        return;
    d->hAlign = alignment;
    // The repaint is only scheduled, so the offset computed next is already in force when the
    // canvas is drawn.
    repaint();
    d->updateHorizontalScroll();
    emit horizontalAlignmentChanged(alignment);
}

bool ScalableTextInput::isReadOnly() const
{
    return d->control->isReadOnly();
}

void ScalableTextInput::setReadOnly(bool readOnly)
{
    if (readOnly == d->control->isReadOnly())
        return;
    d->control->setReadOnly(readOnly);
    emit readOnlyChanged(readOnly);
}

bool ScalableTextInput::isCursorVisible() const
{
    return d->cursorVisible;
}

// itemChange calls this at each change of the active focus, so a value set from outside lasts only
// until the next one.
void ScalableTextInput::setCursorVisible(bool visible)
{
    if (visible == d->cursorVisible)
        return;
    d->cursorVisible = visible;
    // The blink period follows the platform's cursor flash time.
    d->control->setBlinkingCursorEnabled(visible);
    repaint();
    emit cursorVisibleChanged(visible);
}

int ScalableTextInput::cursorPosition() const
{
    return d->control->cursor();
}

void ScalableTextInput::setCursorPosition(int position)
{
    d->control->setCursorPosition(position);
}

QRect ScalableTextInput::cursorRectangle() const
{
    QRect rect = d->control->cursorRect();
    // The control makes its rectangle one pixel taller than the line; that row is taken off again.
    rect.setHeight(rect.height() - 1);
    return rect;
}

QQmlComponent* ScalableTextInput::cursorDelegate() const
{
    return d->cursorComponent;
}

void ScalableTextInput::setCursorDelegate(QQmlComponent* component)
{
    if (component == d->cursorComponent)
        return;
    d->cursorComponent = component;
    if (component == nullptr) {
        disconnect(d->cursorFollower);
        // The guarded pointer turns null with the deletion, so the canvas update that follows
        // already reckons with the control's own cursor width.
        delete d->cursorItem;
        updateCanvasGeometry();
    } else {
        if (!d->cursorFollower)
            d->cursorFollower = connect(d->control.get(), &QWidgetLineControl::cursorPositionChanged, this,
                                        &ScalableTextInput::moveCursor);
        // A component that is still loading gets its item later, when its status changes; until
        // then the item of an earlier delegate stays in use.
        if (component->isReady())
            createCursor();
        else if (component->isLoading())
            connect(component, &QQmlComponent::statusChanged, this, &ScalableTextInput::createCursor);
        else
            qmlWarning(this, component->errors()) << tr("Could not load cursor delegate");
    }
    emit cursorDelegateChanged();
}

int ScalableTextInput::selectionStart() const
{
    return d->lastSelectionStart;
}

int ScalableTextInput::selectionEnd() const
{
    return d->lastSelectionEnd;
}

QString ScalableTextInput::selectedText() const
{
    return d->control->selectedText();
}

int ScalableTextInput::maxLength() const
{
    return d->control->maxLength();
}

void ScalableTextInput::setMaxLength(int length)
{
    if (length == d->control->maxLength())
        return;
    // The control keeps its length while a mask is in force; the mask decides the length.
    d->control->setMaxLength(length);
    emit maximumLengthChanged(d->control->maxLength());
}

QValidator* ScalableTextInput::validator() const
{
    return const_cast<QValidator*>(d->control->validator());
}

void ScalableTextInput::setValidator(QValidator* validator)
{
    if (validator == d->control->validator())
        return;
    d->control->setValidator(validator);
    if (!d->control->hasAcceptableInput()) {
        d->lastAcceptable = false;
        emit acceptableInputChanged();
    }
    emit validatorChanged();
}

QString ScalableTextInput::inputMask() const
{
    return d->control->inputMask();
}

void ScalableTextInput::setInputMask(const QString& mask)
{
    if (mask == d->control->inputMask())
        return;
    d->control->setInputMask(mask);
    // The mask is read back because the control's form of it can differ from the string passed in.
    emit inputMaskChanged(d->control->inputMask());
}

Qt::InputMethodHints ScalableTextInput::inputMethodHints() const
{
    return d->inputMethodHints;
}

void ScalableTextInput::setInputMethodHints(Qt::InputMethodHints hints)
{
    if (hints == d->inputMethodHints)
        return;
    d->inputMethodHints = hints;
    updateInputMethod(Qt::ImHints);
}

bool ScalableTextInput::hasAcceptableInput() const
{
    return d->control->hasAcceptableInput();
}

ScalableTextInput::EchoMode ScalableTextInput::echoMode() const
{
    // The two enumerations are cast into each other here and in setEchoMode, so their values must
    // match.
    return EchoMode(d->control->echoMode());
}

void ScalableTextInput::setEchoMode(EchoMode mode)
{
    if (mode == echoMode())
        return;
    // The three flags follow the mode while the other hints stay as they are. Password sets all
    // three; Normal clears all three, even one that was set through setInputMethodHints.
    Qt::InputMethodHints hints = d->inputMethodHints;
    hints.setFlag(Qt::ImhHiddenText, mode == NoEcho || mode == Password);
    hints.setFlag(Qt::ImhNoAutoUppercase, mode != Normal);
    hints.setFlag(Qt::ImhNoPredictiveText, mode != Normal);
    setInputMethodHints(hints);
    d->control->setEchoMode(uint(mode));
    // Ends a temporary display of the password's characters that began under the earlier mode.
    d->control->updatePasswordEchoEditing(false);
    repaint();
    emit echoModeChanged(mode);
}

bool ScalableTextInput::focusOnPress() const
{
    return d->activeFocusOnPress;
}

void ScalableTextInput::setFocusOnPress(bool on)
{
    if (on == d->activeFocusOnPress)
        return;
    d->activeFocusOnPress = on;
    emit activeFocusOnPressChanged(on);
}

QString ScalableTextInput::passwordCharacter() const
{
    return QString(d->control->passwordCharacter());
}

void ScalableTextInput::setPasswordCharacter(const QString& character)
{
    // An empty string keeps the present character; of a longer one only the first character is
    // used.
    if (character.isEmpty())
        return;
    emit passwordCharacterChanged();
    d->control->setPasswordCharacter(character.at(0));
}

QString ScalableTextInput::displayText() const
{
    return d->control->displayText();
}

bool ScalableTextInput::autoScroll() const
{
    return d->autoScroll;
}

void ScalableTextInput::setAutoScroll(bool on)
{
    if (on == d->autoScroll)
        return;
    d->autoScroll = on;
    updateSize(true);
    // The offset means something different in each mode, so the old value cannot be carried over.
    d->updateHorizontalScroll();
    emit autoScrollChanged(on);
}

bool ScalableTextInput::selectByMouse() const
{
    return d->selectByMouse;
}

void ScalableTextInput::setSelectByMouse(bool on)
{
    if (on == d->selectByMouse)
        return;
    d->selectByMouse = on;
    emit selectByMouseChanged(on);
}

int ScalableTextInput::positionAt(int x) const
{
    return d->xToPos(x);
}

QRectF ScalableTextInput::positionToRectangle(int pos) const
{
    // The reverse of xToPos, which subtracts the origin: with the text scrolled by 50, a position
    // at layout x 80 lies at item x 30.
    const qreal x = d->control->cursorToX(pos) + d->textOrigin().x();
    return QRectF(x, 0, d->control->cursorWidth(), cursorRectangle().height());
}

void ScalableTextInput::moveCursorSelection(int pos)
{
    // The second argument marks text: the selection's fixed end stays and the other end goes to
    // pos.
    d->control->moveCursor(pos, true);
    d->updateHorizontalScroll();
}

void ScalableTextInput::openSoftwareInputPanel()
{
    // The input method is shared by the whole application, so it is left alone unless this item's
    // window has the focus.
    if (qGuiApp != nullptr && window() != nullptr && QGuiApplication::focusWindow() == window())
        QGuiApplication::inputMethod()->show();
}

void ScalableTextInput::closeSoftwareInputPanel()
{
    if (qGuiApp != nullptr && window() != nullptr && QGuiApplication::focusWindow() == window())
        QGuiApplication::inputMethod()->hide();
}

QRectF ScalableTextInput::boundingRect() const
{
    // The cursor can stand after the last letter, so its width is added to the item's: a field 100
    // wide with a delegate 3 wide gives 103. The scroll limits use this width too.
    const int cursorWidth = d->cursorItem ? int(d->cursorItem->width()) : d->control->cursorWidth();
    return QRectF(0, 0, width() + cursorWidth, height());
}

void ScalableTextInput::paint(QPainter* painter)
{
    painter->setRenderHint(QPainter::TextAntialiasing);
    painter->save();
    painter->setPen(d->color);
    // DrawCursor is left out because the cursor is painted separately below.
    int flags = QWidgetLineControl::DrawText;
    if (d->control->hasSelectedText())
        flags |= QWidgetLineControl::DrawSelections;
    // No transform is read or changed: the painter already carries the device scale.
    const QPoint origin = d->textOrigin();
    d->control->draw(painter, origin, QRect(0, 0, int(width()), int(height())), flags);
    // The control would draw its cursor by inverting what lies below, which a texture of
    // its own does not hold (a transparent texture inverts to white): the cursor takes
    // the text colour instead, in the on phase of its blink.
    if (!isReadOnly() && d->cursorVisible && !d->cursorItem && d->control->cursorBlinkStatus()) {
        const QTextLine line = d->control->textLayout()->lineAt(0);
        // Placed from the same origin as the text, so that the cursor scrolls with it.
        painter->fillRect(QRectF(origin.x() + d->cursorLayoutX(), origin.y() + line.y(), d->control->cursorWidth(),
                                 line.ascent() + line.descent()),
                          d->color);
    }
    painter->restore();
}

QVariant ScalableTextInput::inputMethodQuery(Qt::InputMethodQuery query) const
{
    const QWidgetLineControl* control = d->control.get();
    switch (query) {
    // Qt 5's input methods ask whether the item takes input and with which hints.
    case Qt::ImEnabled: return true;
    case Qt::ImHints: return int(d->inputMethodHints);
    case Qt::ImCursorRectangle: return control->cursorRect();
    case Qt::ImFont: return d->font;
    case Qt::ImCursorPosition: return control->cursor();
    case Qt::ImSurroundingText: return text();
    case Qt::ImCurrentSelection: return selectedText();
    case Qt::ImMaximumTextLength: return maxLength();
    // The anchor is the end of the selection where the cursor is not: with 2 to 7 selected and the
    // cursor at 7 it is 2, with the cursor at 2 it is 7. Without a selection both ends are -1,
    // hence equal, and the cursor position is the answer.
    case Qt::ImAnchorPosition:
        if (control->selectionStart() == control->selectionEnd())
            return control->cursor();
        if (control->selectionStart() == control->cursor())
            return control->selectionEnd();
        return control->selectionStart();
    default: return QVariant();
    }
}

void ScalableTextInput::selectAll()
{
    d->control->setSelection(0, text().length());
}

void ScalableTextInput::selectWord()
{
    d->control->selectWordAtPos(d->control->cursor());
}

void ScalableTextInput::select(int start, int end)
{
    const int length = text().length();
    // A range that reaches outside the text is ignored, not shortened. An end before the start is
    // allowed: select(5, 2) passes length -3, which selects 2 to 5 and leaves the cursor at 2.
    if (start < 0 || end < 0 || start > length || end > length)
        return;
    d->control->setSelection(start, end - start);
}

void ScalableTextInput::cut()
{
    d->control->copy();
    d->control->del();
}

void ScalableTextInput::copy()
{
    d->control->copy();
}

void ScalableTextInput::paste()
{
    d->control->paste();
}

bool ScalableTextInput::event(QEvent* event)
{
    // Keys the control edits with (copy, delete, arrows) are not taken as shortcuts.
    if (event->type() == QEvent::ShortcutOverride) {
        d->control->processShortcutOverrideEvent(static_cast<QKeyEvent*>(event));
        if (event->isAccepted())
            return true;
    }
    return QQuickItem::event(event);
}

void ScalableTextInput::keyPressEvent(QKeyEvent* event)
{
    // Keys handlers of the skin ran before this.
    const int key = event->key();
    const int cursor = d->control->cursor();
    // A single line has no use for plain Up and Down, so they are left to the parent; with a
    // modifier they go to the control.
    const bool upOrDown = (key == Qt::Key_Up || key == Qt::Key_Down) && event->modifiers() == Qt::NoModifier;
    // Moving off an end does nothing here unless it ends a selection: the parent may use it.
    const bool offAnEnd = ((key == Qt::Key_Left && cursor == 0) || (key == Qt::Key_Right && cursor == text().length()))
        && d->lastSelectionStart == d->lastSelectionEnd;
    if (upOrDown || offAnEnd)
        event->ignore();
    else
        d->control->processKeyEvent(event);
    // Hands on both the keys refused above and those the control did not accept.
    if (!event->isAccepted())
        QQuickItem::keyPressEvent(event);
}

void ScalableTextInput::inputMethodEvent(QInputMethodEvent* event)
{
    if (isReadOnly()) {
        event->ignore();
        return;
    }
    d->control->processInputMethodEvent(event);
    // Composing changes the laid-out line without changing the text itself, so onTextChanged
    // cannot be relied on to refresh the size.
    updateSize(true);
    if (!event->isAccepted())
        QQuickItem::inputMethodEvent(event);
}

void ScalableTextInput::geometryChanged(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    // The offset depends on the width alone, while the canvas has to follow a change of height as
    // well. The item already has its new size when this runs.
    if (newGeometry.width() != oldGeometry.width()) {
        updateSize(true);
        d->updateHorizontalScroll();
    }
    updateCanvasGeometry();
    QQuickItem::geometryChanged(newGeometry, oldGeometry);
}

void ScalableTextInput::mousePressEvent(QMouseEvent* event)
{
    if (d->activeFocusOnPress) {
        // A press that newly brings the focus opens the panel through focusInEvent. Remembering
        // the earlier state serves the other case: a press on a field that already has the focus
        // brings back a panel the user closed.
        const bool hadActiveFocus = hasActiveFocus();
        forceActiveFocus(Qt::MouseFocusReason);
        if (hasActiveFocus() && hadActiveFocus && !isReadOnly())
            openSoftwareInputPanel();
    }
    // With Shift the selection is extended to the pointer; without it the press drops the
    // selection and sets the point from which a drag starts.
    const bool mark = event->modifiers() & Qt::ShiftModifier;
    d->control->moveCursor(d->xToPos(event->localPos().x()), mark);
    event->setAccepted(true);
}

void ScalableTextInput::mouseMoveEvent(QMouseEvent* event)
{
    if (!d->selectByMouse) {
        QQuickItem::mouseMoveEvent(event);
        return;
    }
    d->control->moveCursor(d->xToPos(event->localPos().x()), true);
    event->setAccepted(true);
}

void ScalableTextInput::mouseReleaseEvent(QMouseEvent* event)
{
    // As in the system's other line edits: a selection made with the left button becomes
    // the selection clipboard where the platform has one.
    if (event->button() == Qt::LeftButton && QGuiApplication::clipboard()->supportsSelection())
        d->control->copy(QClipboard::Selection);
    event->setAccepted(true);
}

void ScalableTextInput::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!d->selectByMouse) {
        QQuickItem::mouseDoubleClickEvent(event);
        return;
    }
    d->control->selectWordAtPos(d->xToPos(event->localPos().x()));
    event->setAccepted(true);
}

void ScalableTextInput::focusInEvent(QFocusEvent* event)
{
    // Also reached when the focus comes by key or from code; with activeFocusOnPress off the panel
    // stays closed in those cases too.
    if (d->activeFocusOnPress && !isReadOnly())
        openSoftwareInputPanel();
    QQuickItem::focusInEvent(event);
}

void ScalableTextInput::itemChange(ItemChange change, const ItemChangeData& value)
{
    if (change == ItemActiveFocusHasChanged) {
        const bool hasFocus = value.boolValue;
        setCursorVisible(hasFocus);
        // Losing the focus hides a password that was shown during editing and drops the selection.
        if (!hasFocus) {
            if (d->control->passwordEchoEditing())
                d->control->updatePasswordEchoEditing(false);
            d->control->deselect();
        }
    }
    QQuickItem::itemChange(change, value);
}

// Takes the implicit size from the laid-out line, so an item without a width of its own grows with
// its text. In that case setting it runs geometryChanged, which calls this method again; the
// second pass finds the same values and the recursion ends.
void ScalableTextInput::updateSize(bool needsRedraw)
{
    const QTextLine line = d->control->textLayout()->lineAt(0);
    setImplicitHeight(qRound(line.height()));
    setImplicitWidth(qRound(line.naturalTextWidth()));
    // Updates coalesce into the next frame, so a size change asks for no second one.
    if (needsRedraw)
        repaint();
}

void ScalableTextInput::onTextChanged()
{
    // The size comes first because the offset depends on the item's width, which may follow the
    // implicit width. The signals come after both, so their handlers find size and offset settled.
    updateSize(true);
    d->updateHorizontalScroll();
    updateInputMethod();
    emit textChanged();
    emit displayTextChanged();
    const bool acceptable = d->control->hasAcceptableInput();
    if (acceptable != d->lastAcceptable) {
        d->lastAcceptable = acceptable;
        emit acceptableInputChanged();
    }
}

void ScalableTextInput::onSelectionChanged()
{
    repaint();
    emit selectedTextChanged();
    const int cursor = d->control->cursor();
    const int start = d->control->selectionStart();
    if (d->lastSelectionStart != start) {
        // The control answers -1 when nothing is selected; the cursor position takes its place.
        // Clearing a selection from 2 to 7 with the cursor at 7 makes both ends 7.
        d->lastSelectionStart = start == -1 ? cursor : start;
        emit selectionStartChanged();
    }
    const int end = d->control->selectionEnd();
    if (d->lastSelectionEnd != end) {
        d->lastSelectionEnd = end == -1 ? cursor : end;
        emit selectionEndChanged();
    }
}

void ScalableTextInput::onCursorPositionChanged()
{
    repaint();
    updateInputMethod();
    emit cursorPositionChanged();
    // While text is selected the ends are kept by onSelectionChanged. Otherwise both follow the
    // cursor: a move from 3 to 4 announces a start and an end of 4.
    if (d->control->hasSelectedText())
        return;
    const int cursor = d->control->cursor();
    if (d->lastSelectionStart != cursor) {
        d->lastSelectionStart = cursor;
        emit selectionStartChanged();
    }
    if (d->lastSelectionEnd != cursor) {
        d->lastSelectionEnd = cursor;
        emit selectionEndChanged();
    }
}

// Called directly for a ready component and through statusChanged for one that was loading; a call
// while it still loads returns without touching the present cursor.
void ScalableTextInput::createCursor()
{
    QQmlComponent* component = d->cursorComponent;
    if (component == nullptr)
        return;
    if (component->isError()) {
        qmlWarning(this, component->errors()) << tr("Could not load cursor delegate");
        return;
    }
    if (!component->isReady())
        return;
    delete d->cursorItem;
    // The field's own context lets the delegate use the names visible to the field. A field that
    // has none falls back to the component's creation context, then to the engine's root context.
    QQmlContext* context = qmlContext(this);
    if (context == nullptr)
        context = component->creationContext();
    if (context == nullptr && component->engine() != nullptr)
        context = component->engine()->rootContext();
    QObject* object = context != nullptr ? component->beginCreate(context) : nullptr;
    auto* item = qobject_cast<QQuickItem*>(object);
    if (item == nullptr) {
        if (object != nullptr) {
            // A creation once begun has to be completed, even for an object that is not an item
            // and is deleted right after.
            component->completeCreate();
            delete object;
        }
        qmlWarning(this, component->errors()) << tr("Could not instantiate cursor delegate");
        updateCanvasGeometry();
        return;
    }
    // Parents are set between beginCreate and completeCreate, so that the delegate's bindings and
    // completion handlers already find the field as parent.
    item->setParent(this);
    item->setParentItem(this);
    component->completeCreate();
    d->cursorItem = item;
    // The delegate's width is part of boundingRect, so the canvas has to be resized with it.
    connect(item, &QQuickItem::widthChanged, this, &ScalableTextInput::updateCanvasGeometry);
    item->setX(d->cursorLayoutX() + d->textOrigin().x());
    item->setHeight(d->lineHeight());
    updateCanvasGeometry();
}

void ScalableTextInput::moveCursor()
{
    if (!d->cursorItem)
        return;
    // The offset is brought up to date first, as textOrigin reads it for the new x.
    d->updateHorizontalScroll();
    d->cursorItem->setX(d->cursorLayoutX() + d->textOrigin().x());
}

void ScalableTextInput::updateCanvasGeometry()
{
    d->canvas->setSize(boundingRect().size());
    repaint();
}

void ScalableTextInput::repaint()
{
    // The canvas holds the texture, so it is the one to update; the field draws nothing into the
    // scene itself.
    d->canvas->update();
}
