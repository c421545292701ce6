#pragma once
// What a user does to the whole program in a test's process, as the window system hands it
// over: clicks on the skin's items and on the browser's widgets, fader drags, answers to Qt's
// file dialogs, and what the program recorded, read back from its WAV file.
#include "platform/coregraphics/FakePointerBackEnd.h"
#include "platform/coregraphics/PointerBackEnd.h"
#include "tests/app/support/InProcessProgram.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWidget>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace apptest {

/** A recorded stereo WAV file. */
struct Recording
{
    double sampleRate = 0.0;
    std::vector<float> left;
    std::vector<float> right;
};

/** The file's samples; an empty recording (rate 0) when it is no readable stereo WAV file. */
inline Recording readRecording(const QString& path)
{
    Recording recording;
    juce::WavAudioFormat wav;
    auto* stream = new juce::FileInputStream(juce::File(juce::String::fromUTF8(path.toUtf8().constData())));
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(stream, true));
    if (reader == nullptr || reader->numChannels != 2)
        return recording;
    const int frames = int(reader->lengthInSamples);
    juce::AudioBuffer<float> buffer(2, frames);
    if (!reader->read(&buffer, 0, frames, 0, true, true))
        return recording;
    recording.sampleRate = reader->sampleRate;
    recording.left.assign(buffer.getReadPointer(0), buffer.getReadPointer(0) + frames);
    recording.right.assign(buffer.getReadPointer(1), buffer.getReadPointer(1) + frames);
    return recording;
}

/** The mouse on a view that fills (part of) a window, at a point of the view. */
inline void sendMouse(QQuickWidget* view, QEvent::Type type, const QPointF& at, Qt::MouseButton button,
                      Qt::MouseButtons buttons)
{
    const QPointF inWindow = view->mapTo(view->window(), at.toPoint());
    QMouseEvent event(type, at, inWindow, view->mapToGlobal(at.toPoint()), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &event);
    QCoreApplication::processEvents();
}

inline QPointF centreOf(QQuickItem* target)
{
    return target->mapToScene(QPointF(target->width() / 2.0, target->height() / 2.0));
}

/** The view's item of that name; fails the test when the skin has none. */
inline QQuickItem* skinItem(QQuickWidget* view, const QString& name)
{
    QQuickItem* found = findItem(view->rootObject(), name);
    EXPECT_NE(found, nullptr) << "no item " << name.toStdString();
    return found;
}

/** The view's item of that name as the user sees it: the scene lays out what it shows (rows,
    lists) only when it is drawn next. Null when it is missing or hidden, which fails the test
    as an ASSERT would: a user could not go on either. */
inline QQuickItem* shownItem(QQuickWidget* view, const QString& name)
{
    view->grabFramebuffer();
    QQuickItem* found = findItem(view->rootObject(), name);
    const auto fail = [&name](const char* why) { FAIL() << name.toStdString() << why; };
    if (found == nullptr)
        fail(" is not in the skin");
    else if (!found->isVisible())
        fail(" is hidden");
    return found != nullptr && found->isVisible() ? found : nullptr;
}

/** A left click at a point of the view: the pointer moves there, presses and lets go. */
inline void clickAt(QQuickWidget* view, const QPointF& at)
{
    sendMouse(view, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    sendMouse(view, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    sendMouse(view, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

/** A left click in the middle of the skin's item of that name. */
inline void clickItem(QQuickWidget* view, const QString& name)
{
    if (QQuickItem* target = skinItem(view, name))
        clickAt(view, centreOf(target));
}

/**
    Drags the skin's fader by its own travel times by (positive: up or right). The fader holds
    the pointer while it is dragged and follows the mouse's own motion, so the mouse moves
    the test's pointer; the view hears of each motion where the pointer is held.
*/
inline void dragFader(QQuickWidget* view, const QString& fader, bool horizontal, double by)
{
    QQuickItem* control = skinItem(view, fader);
    if (control == nullptr)
        return;
    const QVariant travelProperty = control->property("travel");
    const double travel = travelProperty.isValid() ? travelProperty.toDouble()
        : horizontal                               ? control->width()
                                                   : control->height();
    // A press anywhere on the fader takes it without a jump. Moves are counted in the
    // fader's own units: the skin may draw it scaled.
    const QPointF from(control->width() / 2.0, control->height() / 2.0);
    const QPointF distance = horizontal ? QPointF(by * travel, 0.0) : QPointF(0.0, -by * travel);
    const QPointF at = control->mapToScene(from);
    zem::coregraphics::FakePointerBackEnd pointer(view->mapToGlobal(at.toPoint()));
    zem::coregraphics::ScopedBackEnd usePointer(&pointer);
    sendMouse(view, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    sendMouse(view, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    // The first motion after a press counts as none.
    sendMouse(view, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
    constexpr int steps = 12;
    QPoint moved(0, 0);
    for (int step = 1; step <= steps; ++step) {
        const QPointF there = control->mapToScene(from + distance * (double(step) / steps));
        const QPoint offset = (there - at).toPoint();
        pointer.moveMouse(offset.x() - moved.x(), offset.y() - moved.y());
        moved = offset;
        sendMouse(view, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
    }
    sendMouse(view, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

/** A click at a point of a widget with a button (the press and release of a right click
    open a context menu only through the widget's own context-menu event). */
inline void clickWidget(QWidget* widget, const QPoint& at, Qt::MouseButton button = Qt::LeftButton,
                        Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const QPoint global = widget->mapToGlobal(at);
    for (QEvent::Type type : {QEvent::MouseMove, QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        const Qt::MouseButton pressed = type == QEvent::MouseMove ? Qt::NoButton : button;
        const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
        QMouseEvent event(type, at, global, pressed, held, modifiers);
        QCoreApplication::sendEvent(widget, &event);
        QCoreApplication::processEvents();
    }
}

/**
    Makes the window active as a window manager would, which the X server of the tests lacks:
    the server's input focus is given to the window itself. Left to follow the pointer, the
    focus goes to a context menu opened under the pointer and comes back to the window only
    as the menu closes, so the menu's command could run while no pane has the keyboard focus.
*/
inline void activate(QWidget* window)
{
    window = window->window();
    if (QGuiApplication::platformName() == QLatin1String("xcb") && window->windowHandle() != nullptr) {
        window->activateWindow();
        QDeadlineTimer patience(10000);
        while (QGuiApplication::focusWindow() != window->windowHandle() && !patience.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    QApplication::setActiveWindow(window);
}

/** A click on a row of a browser pane, which takes the keyboard as a real click gives it. */
inline void clickRow(QTreeView* pane, const QModelIndex& index, Qt::MouseButton button = Qt::LeftButton,
                     Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    pane->scrollTo(index);
    activate(pane);
    pane->setFocus(Qt::MouseFocusReason);
    clickWidget(pane->viewport(), pane->visualRect(index).center(), button, modifiers);
}

/** Answers the next file dialog with path, as a user who picks that file. A dialog that has
    not taken the answer yet (its folder still loading on a busy machine) is answered again
    at the next tick; one that never takes it is cancelled, so the test fails instead of
    hanging in the dialog. */
inline void answerNextFileDialog(const QString& path)
{
    auto* poll = new QTimer;
    auto tries = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, [poll, path, tries] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(window);
            if (dialog == nullptr || !dialog->isVisible())
                continue;
            dialog->selectFile(path);
            // A focused name field keeps what it shows over selectFile: the name is typed.
            if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                name->setText(QFileInfo(path).fileName());
            // What its Open or Save button does.
            static_cast<QDialog*>(dialog)->accept();
            if (dialog->isVisible() && ++*tries < 500)
                return;
            if (dialog->isVisible()) {
                ADD_FAILURE() << "the file dialog does not take " << path.toStdString();
                dialog->reject();
            }
            poll->stop();
            poll->deleteLater();
            return;
        }
    });
    poll->start(20);
}

} // namespace apptest
