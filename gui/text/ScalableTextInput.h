#pragma once
// The skins' single-line text field, drawn at the screen's resolution.
#include <QColor>
#include <QFont>
#include <QQmlComponent>
#include <QQuickItem>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QValidator>

#include <memory>

class QPainter;
class ScalableTextInputPrivate;

/**
    QML "ScalableTextInput": a one-line text field with the properties, signals and
    methods of QML's TextInput. Qt's line-editing control does the editing, input masks,
    validation, undo, password echo and clipboard work.

    Nothing is cached: every repaint draws the control's text layout through a painter that
    carries the item's scale in the scene, so glyphs, cursor and selection are rasterised
    from the outlines at the screen's resolution. Everything the item computes itself
    (scroll offset, text origin, implicit size, cursor rectangle) is in item units, rounded
    to whole units. The painted area reaches one cursor width beyond the item's right edge
    (see boundingRect()), so a cursor after the last character of a full field shows; the
    control's own cursor is drawn in the text colour.

    Setters do nothing for an unchanged value, except `cursorPosition` (always moves and
    clears the selection) and `passwordCharacter` (emits on every non-empty write).
    GUI thread only.
*/
class ScalableTextInput : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(QColor selectionColor READ selectionColor WRITE setSelectionColor NOTIFY selectionColorChanged)
    Q_PROPERTY(
        QColor selectedTextColor READ selectedTextColor WRITE setSelectedTextColor NOTIFY selectedTextColorChanged)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY fontChanged)
    Q_PROPERTY(HAlignment horizontalAlignment READ hAlign WRITE setHAlign NOTIFY horizontalAlignmentChanged)
    Q_PROPERTY(bool readOnly READ isReadOnly WRITE setReadOnly NOTIFY readOnlyChanged)
    Q_PROPERTY(bool cursorVisible READ isCursorVisible WRITE setCursorVisible NOTIFY cursorVisibleChanged)
    Q_PROPERTY(int cursorPosition READ cursorPosition WRITE setCursorPosition NOTIFY cursorPositionChanged)
    Q_PROPERTY(QRect cursorRectangle READ cursorRectangle NOTIFY cursorPositionChanged)
    Q_PROPERTY(QQmlComponent* cursorDelegate READ cursorDelegate WRITE setCursorDelegate NOTIFY cursorDelegateChanged)
    Q_PROPERTY(int selectionStart READ selectionStart NOTIFY selectionStartChanged)
    Q_PROPERTY(int selectionEnd READ selectionEnd NOTIFY selectionEndChanged)
    Q_PROPERTY(QString selectedText READ selectedText NOTIFY selectedTextChanged)
    Q_PROPERTY(int maximumLength READ maxLength WRITE setMaxLength NOTIFY maximumLengthChanged)
    Q_PROPERTY(QValidator* validator READ validator WRITE setValidator NOTIFY validatorChanged)
    Q_PROPERTY(QString inputMask READ inputMask WRITE setInputMask NOTIFY inputMaskChanged)
    Q_PROPERTY(Qt::InputMethodHints inputMethodHints READ inputMethodHints WRITE setInputMethodHints)
    Q_PROPERTY(bool acceptableInput READ hasAcceptableInput NOTIFY acceptableInputChanged)
    Q_PROPERTY(EchoMode echoMode READ echoMode WRITE setEchoMode NOTIFY echoModeChanged)
    Q_PROPERTY(bool activeFocusOnPress READ focusOnPress WRITE setFocusOnPress NOTIFY activeFocusOnPressChanged)
    Q_PROPERTY(
        QString passwordCharacter READ passwordCharacter WRITE setPasswordCharacter NOTIFY passwordCharacterChanged)
    Q_PROPERTY(QString displayText READ displayText NOTIFY displayTextChanged)
    Q_PROPERTY(bool autoScroll READ autoScroll WRITE setAutoScroll NOTIFY autoScrollChanged)
    Q_PROPERTY(bool selectByMouse READ selectByMouse WRITE setSelectByMouse NOTIFY selectByMouseChanged)

public:
    enum HAlignment
    {
        AlignLeft = Qt::AlignLeft,
        AlignRight = Qt::AlignRight,
        AlignHCenter = Qt::AlignHCenter
    };
    Q_ENUM(HAlignment)

    enum EchoMode
    {
        Normal = 0,
        NoEcho = 1,
        Password = 2,
        PasswordEchoOnEdit = 3
    };
    Q_ENUM(EchoMode)

    explicit ScalableTextInput(QQuickItem* parent = nullptr);
    ~ScalableTextInput() override;

    /** The text without mask blanks. Writing replaces it, puts the cursor at its end and
        does not count as a user edit. */
    QString text() const;
    void setText(const QString& text);

    QColor color() const;
    void setColor(const QColor& color);

    /** The selection's background and text colours, in every colour group. */
    QColor selectionColor() const;
    void setSelectionColor(const QColor& color);
    QColor selectedTextColor() const;
    void setSelectedTextColor(const QColor& color);

    QFont font() const;
    void setFont(const QFont& font);

    HAlignment hAlign() const;
    void setHAlign(HAlignment alignment);

    bool isReadOnly() const;
    void setReadOnly(bool readOnly);

    /** Whether the control's own cursor blinks and is drawn (it follows the focus). */
    bool isCursorVisible() const;
    void setCursorVisible(bool visible);

    int cursorPosition() const;
    /** Moves the cursor there and clears the selection, also to the same place. */
    void setCursorPosition(int position);

    /** The control's cursor rectangle, one unit lower. */
    QRect cursorRectangle() const;

    /** The component the cursor is made from in place of the control's own cursor. */
    QQmlComponent* cursorDelegate() const;
    void setCursorDelegate(QQmlComponent* component);

    /** The selection's bounds, or the cursor position twice when nothing is selected. */
    int selectionStart() const;
    int selectionEnd() const;
    QString selectedText() const;

    int maxLength() const;
    /** Refused while an input mask is in force (the signal still follows). */
    void setMaxLength(int length);

    /** Guarded, not owned. */
    QValidator* validator() const;
    void setValidator(QValidator* validator);

    QString inputMask() const;
    void setInputMask(const QString& mask);

    Qt::InputMethodHints inputMethodHints() const;
    void setInputMethodHints(Qt::InputMethodHints hints);

    bool hasAcceptableInput() const;

    EchoMode echoMode() const;
    void setEchoMode(EchoMode mode);

    bool focusOnPress() const;
    void setFocusOnPress(bool on);

    QString passwordCharacter() const;
    /** Takes the first character; an empty text changes nothing and emits nothing. */
    void setPasswordCharacter(const QString& character);

    /** The text as laid out: masked, or as password characters. */
    QString displayText() const;

    /** With autoScroll the text scrolls to keep the cursor in view; without it the text
        is placed by the alignment alone and may overflow. */
    bool autoScroll() const;
    void setAutoScroll(bool on);

    bool selectByMouse() const;
    void setSelectByMouse(bool on);

    /** The text position nearest to item x, between characters. */
    Q_INVOKABLE int positionAt(int x) const;
    /** The cursor's rectangle at a text position, in item units. */
    Q_INVOKABLE QRectF positionToRectangle(int pos) const;
    /** Moves the cursor to pos, extending the selection. */
    Q_INVOKABLE void moveCursorSelection(int pos);
    /** Show or hide the input method's panel, when this item's window has the focus. */
    Q_INVOKABLE void openSoftwareInputPanel();
    Q_INVOKABLE void closeSoftwareInputPanel();

    /** The item's rectangle widened on the right by the cursor width (a cursor item's
        width when there is one). */
    QRectF boundingRect() const override;

    /** Draws the text, the selection and the control's cursor in item units. */
    void paint(QPainter* painter);

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

signals:
    void textChanged();
    void cursorPositionChanged();
    void selectionStartChanged();
    void selectionEndChanged();
    void selectedTextChanged();
    /** Return or Enter with acceptable input. */
    void accepted();
    void acceptableInputChanged();
    void colorChanged(const QColor& color);
    void selectionColorChanged(const QColor& color);
    void selectedTextColorChanged(const QColor& color);
    void fontChanged(const QFont& font);
    void horizontalAlignmentChanged(HAlignment alignment);
    void readOnlyChanged(bool isReadOnly);
    void cursorVisibleChanged(bool isCursorVisible);
    void cursorDelegateChanged();
    void maximumLengthChanged(int maximumLength);
    void validatorChanged();
    void inputMaskChanged(const QString& inputMask);
    void echoModeChanged(EchoMode echoMode);
    void passwordCharacterChanged();
    void displayTextChanged();
    void activeFocusOnPressChanged(bool activeFocusOnPress);
    void autoScrollChanged(bool autoScroll);
    void selectByMouseChanged(bool selectByMouse);

public slots:
    void selectAll();
    void selectWord();
    /** Selects from start towards end (backwards when end < start); ignored when either
        lies outside 0 .. the length of the text. */
    void select(int start, int end);
    /** Copies the selection, then deletes it, or deletes the character after the cursor
        when nothing is selected (the clipboard then stays as it was). */
    void cut();
    void copy();
    void paste();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void geometryChanged(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void updateSize(bool needsRedraw = true);
    void onTextChanged();
    void onSelectionChanged();
    void onCursorPositionChanged();
    void createCursor();
    void moveCursor();
    void updateCanvasGeometry();
    void repaint();

    std::unique_ptr<ScalableTextInputPrivate> d;
    friend class ScalableTextInputPrivate;
};
