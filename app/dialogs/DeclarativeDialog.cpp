/*
 * Hosts one QML file in a frameless dialog. The constructor creates the view and publishes the
 * context properties, init() then loads the file, and from there QML drives the dialog through its
 * slots. Show, hide and activation events move the keyboard state along with the window.
 */
#include "app/dialogs/DeclarativeDialog.h"

#include "app/keyboard/PellorKeyboardHandler.h"
#include "app/script/PellorScriptRoot.h"
#include "app/view/PellorDeclarativeView.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QQmlContext>
#include <QUrl>

DeclarativeDialog::DeclarativeDialog(QWidget* parent, PellorScriptRoot* root, const QString& qml, bool modal,
                                     const QString& title, QObject* caller, bool init)
    : QDialog(parent, Qt::CustomizeWindowHint | Qt::FramelessWindowHint)
    , m_scriptRoot(root)
    , m_qml(qml)
{
    m_keyboardState = PellorKeyboardState::create(QString::fromLatin1(kKeyboardHandlerStateDialog), root);
    setModal(modal);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(title);

    m_view = new PellorDeclarativeView(root, this);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);

    // Published before the file is loaded, so that its bindings find the names on their first
    // evaluation.
    QQmlContext* context = m_view->rootContext();
    context->setContextProperty(QStringLiteral("Pellor"), root);
    context->setContextProperty(QStringLiteral("Dialog"), this);
    // The view published itself as "Window"; the QML file moves and sizes the dialog.
    context->setContextProperty(QStringLiteral("Window"), this);
    context->setContextProperty(QStringLiteral("Title"), title);
    context->setContextProperty(QStringLiteral("Caller"), caller);

    // The parameter init hides the method of that name, hence the explicit this.
    if (init)
        this->init();
}

DeclarativeDialog::~DeclarativeDialog()
{
    // Sent while the view still exists. A derived class's destructor has already run, so receivers
    // may treat the pointer as a DeclarativeDialog at most.
    emit killMe(this);
    // Deleted here rather than by the QWidget base, which would do it after this class's members
    // are gone while QML still refers to the dialog.
    delete m_view;
    m_view = nullptr;
    m_keyboardState = PellorKeyboardState();
}

void DeclarativeDialog::init()
{
    m_view->setSource(QUrl::fromLocalFile(m_qml));
    m_view->setResizeMode(QQuickWidget::SizeRootObjectToView);
    m_view->show();
    m_view->setFocusPolicy(Qt::StrongFocus);
}

void DeclarativeDialog::setCaller(QObject* caller)
{
    m_view->rootContext()->setContextProperty(QStringLiteral("Caller"), caller);
}

void DeclarativeDialog::setTitle(const QString& title)
{
    m_view->rootContext()->setContextProperty(QStringLiteral("Title"), title);
}

void DeclarativeDialog::done(int result)
{
    QDialog::done(result);
}

void DeclarativeDialog::adjustSize(int newWidth, int newHeight)
{
    resize(newWidth, newHeight);
}

void DeclarativeDialog::setChildHasFocus(bool value)
{
    m_childHasFocus = value;
}

void DeclarativeDialog::keyPressEvent(QKeyEvent* event)
{
    // Accepting the event ends its journey here, so the parent does not see the Escape that closed
    // the dialog.
    if (event->key() == Qt::Key_Escape && !m_childHasFocus) {
        event->accept();
        close();
        return;
    }
    // Not QDialog's handling: Escape belongs to the focused text field, and Return must not
    // pick a default button the QML file does not show.
    event->ignore();
}

void DeclarativeDialog::showEvent(QShowEvent* event)
{
    // Raised before the base class handles the event; hideEvent() is the counterpart.
    m_keyboardState.raise();
    QDialog::showEvent(event);
}

void DeclarativeDialog::hideEvent(QHideEvent* event)
{
    m_keyboardState.reset();
    QDialog::hideEvent(event);
}

void DeclarativeDialog::changeEvent(QEvent* event)
{
    // Losing activation while still visible also has to release the keyboard, which show and hide
    // events alone would not notice.
    if (event->type() == QEvent::ActivationChange)
        m_keyboardState.toggle(isActiveWindow());
    QDialog::changeEvent(event);
}
