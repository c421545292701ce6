#pragma once
// The start-up splash window: a QML document showing the status and the progress bar.
#include "app/engine/IProgressInterface.h"

#include <QSplashScreen>
#include <QString>
#include <QUrl>

class QQuickWidget;

/**
    The splash window shown while the program starts, and the one implementation of the
    start-up progress interface. Its QML document sees it as the context object "GUI"
    (progress, statusMsg, version(), setup()) and draws everything; the window itself
    draws nothing.

    Created hidden: the document calls setup() with its own size once it is built, which
    centres the window on the available desktop area and shows it. Until the progress
    reaches 1 a click only raises it; from then on a click hides it. Deletes itself when
    closed. Main thread only: setProgress(value, message) and setup() run the event loop
    so that the window repaints between start-up steps.
*/
class DeclarativeSplashScreen : public QSplashScreen, public IProgressInterface
{
    Q_OBJECT
    Q_PROPERTY(QString statusMsg READ getStatusMsg WRITE setStatusMsg NOTIFY statusMsgChanged)
    Q_PROPERTY(float progress READ getProgress WRITE setProgress NOTIFY progressChanged)

public:
    /** Loads the document at qml (for the built-in one, "qrc:/SplashScreen.qml"). */
    explicit DeclarativeSplashScreen(const QUrl& qml, QWidget* parent = nullptr);
    ~DeclarativeSplashScreen() override;

    QString getStatusMsg() const { return m_statusMsg; }
    /** Always within 0 to 1. */
    float getProgress() const { return m_progress; }

signals:
    void statusMsgChanged();
    void progressChanged();

public slots:
    void setStatusMsg(const QString& message) override;
    /** Clamped to 0 to 1; anything not above 0, NaN included, is 0. */
    void setProgress(float value) override;
    /** Both values, a log line, and a repaint before the next start-up step. */
    void setProgress(float value, const QString& message) override;

    /** Sizes the window to w by h, centres it on the available desktop area and shows it. */
    void setup(int w, int h);
    /** The program's version text (Pellor::programVersion()). */
    QString version() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void drawContents(QPainter* painter) override;

private:
    QString m_statusMsg;
    float m_progress = 0.0f;
    QQuickWidget* m_view = nullptr;
};
