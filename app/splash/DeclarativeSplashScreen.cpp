#include "app/splash/DeclarativeSplashScreen.h"
#include "app/AppLog.h"
#include "app/splash/ProgramVersion.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QResizeEvent>
#include <QScreen>

#include <cmath>

DeclarativeSplashScreen::DeclarativeSplashScreen(const QUrl& qml, QWidget* parent)
    // Qt 5.15 builds a splash window for a screen; a parent is still honoured below.
    : QSplashScreen(parent ? parent->screen() : QGuiApplication::primaryScreen())
{
    if (parent)
        setParent(parent, windowFlags());
    setAttribute(Qt::WA_DeleteOnClose);

    m_view = new QQuickWidget(this);
    m_view->rootContext()->setContextProperty(QStringLiteral("GUI"), this);
    // The view leaves its scene's root item unsized; a document anchored to its parent
    // would sit around the top left corner. The scene follows the view instead.
    m_view->installEventFilter(this);

    qCDebug(lcApp) << "DeclarativeSplashScreen::DeclarativeSplashScreen(const QUrl &, QWidget *)"
                   << "Path to QML" << qml.toString();

    // The document calls setup() while it is built, so the window may show from in here.
    m_view->setSource(qml);
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    setLayout(layout);

    // Messages shown the classic way reach the document too.
    connect(this, &QSplashScreen::messageChanged, this, &DeclarativeSplashScreen::setStatusMsg);
}

DeclarativeSplashScreen::~DeclarativeSplashScreen()
{
    // The document binds to this object: it goes while this object is still whole. The
    // scene graph lets go of the document's pictures only in a frame drawn after the
    // document is gone, and a view being deleted draws none: one is drawn here.
    m_view->setSource(QUrl());
    m_view->grabFramebuffer();
    delete m_view;
    m_view = nullptr;
}

bool DeclarativeSplashScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_view && event->type() == QEvent::Resize)
        m_view->quickWindow()->contentItem()->setSize(static_cast<QResizeEvent*>(event)->size());
    return QSplashScreen::eventFilter(watched, event);
}

void DeclarativeSplashScreen::setStatusMsg(const QString& message)
{
    if (message == m_statusMsg)
        return;
    m_statusMsg = message;
    emit statusMsgChanged();
}

void DeclarativeSplashScreen::setProgress(float value)
{
    // Written so that NaN, which compares false with everything, lands on 0.
    const float clamped = value > 0.0f ? std::fmin(value, 1.0f) : 0.0f;
    if (clamped == m_progress)
        return;
    m_progress = clamped;
    emit progressChanged();
}

void DeclarativeSplashScreen::setProgress(float value, const QString& message)
{
    setProgress(value);
    setStatusMsg(message);
    qCDebug(lcApp) << "Startup:" << value << message;
    QCoreApplication::processEvents();
}

void DeclarativeSplashScreen::setup(int w, int h)
{
    resize(w, h);
    const QRect available = screen()->availableGeometry();
    // Centred in the area's size alone; its offset is left out.
    move((available.width() - w) / 2, (available.height() - h) / 2);
    show();
    raise();
    QCoreApplication::processEvents();
}

QString DeclarativeSplashScreen::version() const
{
    return Pellor::programVersion();
}

void DeclarativeSplashScreen::mousePressEvent(QMouseEvent* event)
{
    // Start-up is not over: the window stays up and in front.
    if (m_progress < 1.0f) {
        raise();
        return;
    }
    QSplashScreen::mousePressEvent(event);
}

void DeclarativeSplashScreen::drawContents(QPainter*)
{
    // The document draws everything, QSplashScreen's message included.
}
