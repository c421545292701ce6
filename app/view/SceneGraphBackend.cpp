/*
 * Picks the renderer for Qt Quick and tells Qt about it. applySceneGraphBackend collects the
 * inputs, chooseSceneGraphBackend decides between them, and openGlRendererName is passed in as a
 * callback, so an OpenGL context is made only when neither the environment nor the setting has
 * decided. The decision itself touches no global state, which lets it run with made-up inputs.
 */
#include "app/view/SceneGraphBackend.h"

#include "app/AppLog.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSettings>

namespace Pellor {

const char* const kSceneGraphBackendKey = "SceneGraphBackend";

bool isSoftwareGlRenderer(const QString& renderer)
{
    // Mesa's rasterizers ("llvmpipe (LLVM 15.0.6, 256 bits)", "softpipe", "Software
    // Rasterizer" of the old swrast), its swr, and other systems' own.
    static const char* const names[] = {
        "llvmpipe", "softpipe", "swrast", "software rasterizer", "swr ", "gdi generic", "microsoft basic render"};
    // The added space lets "swr " match a name that ends in "swr" as well as one where more words
    // follow.
    const QString lower = renderer.toLower() + QLatin1Char(' ');
    for (const char* name : names)
        if (lower.contains(QLatin1String(name)))
            return true;
    return false;
}

SceneGraphBackend chooseSceneGraphBackend(const QString& environment, const QString& setting,
                                          const std::function<QString()>& probeRenderer)
{
    if (!environment.isEmpty())
        return SceneGraphBackend::FromEnvironment;
    const QString chosen = setting.trimmed().toLower();
    if (chosen == QLatin1String("software"))
        return SceneGraphBackend::Software;
    if (chosen == QLatin1String("opengl"))
        return SceneGraphBackend::OpenGL;
    // A null probe counts as no OpenGL, and so leads to the software renderer.
    const QString renderer = probeRenderer ? probeRenderer() : QString();
    return renderer.isEmpty() || isSoftwareGlRenderer(renderer) ? SceneGraphBackend::Software
                                                                : SceneGraphBackend::OpenGL;
}

QString openGlRendererName()
{
    QOpenGLContext context;
    if (!context.create())
        return QString();
    QOffscreenSurface surface;
    // The surface takes the format the context really got, since makeCurrent needs the two to be
    // compatible.
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return QString();
    // glGetString needs the context to be current and may return null; the text is copied before
    // doneCurrent.
    const auto* name = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    const QString renderer = name != nullptr ? QString::fromLatin1(name) : QString();
    context.doneCurrent();
    return renderer;
}

SceneGraphBackend applySceneGraphBackend(const QSettings& settings)
{
    // QMLSCENE_DEVICE is looked at only when QT_QUICK_BACKEND is unset or empty.
    QString environment = qEnvironmentVariable("QT_QUICK_BACKEND");
    if (environment.isEmpty())
        environment = qEnvironmentVariable("QMLSCENE_DEVICE");
    QString renderer;
    const SceneGraphBackend backend =
        chooseSceneGraphBackend(environment, settings.value(QLatin1String(kSceneGraphBackendKey)).toString(), [&] {
            // Kept outside the lambda for the log lines below; it stays empty when the probe was
            // not called.
            renderer = openGlRendererName();
            return renderer;
        });
    switch (backend) {
    case SceneGraphBackend::FromEnvironment:
        qCDebug(lcApp) << "Qt Quick renderer as the environment names it:" << environment;
        break;
    case SceneGraphBackend::Software:
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
        qCDebug(lcApp) << "Qt Quick draws with its software renderer; OpenGL renderer:"
                       << (renderer.isEmpty() ? QStringLiteral("(not asked or none)") : renderer);
        break;
    // OpenGL is not requested from Qt here, only logged.
    case SceneGraphBackend::OpenGL: qCDebug(lcApp) << "Qt Quick draws with OpenGL:" << renderer; break;
    }
    return backend;
}

} // namespace Pellor
