#pragma once
// Which renderer draws the program's QML: chosen once at start, before the first view exists.
#include <QString>

#include <functional>

class QSettings;

namespace Pellor {

/** The renderer the program's Qt Quick scenes are drawn with. */
enum class SceneGraphBackend
{
    /** The environment names one (QT_QUICK_BACKEND, QMLSCENE_DEVICE): Qt follows it. */
    FromEnvironment,
    /** Qt Quick's software renderer: painted on the processor, only changed areas redrawn. */
    Software,
    /** Qt Quick's default renderer, over OpenGL. */
    OpenGL
};

/** The settings key of a user's own choice: "software" or "opengl"; anything else chooses by the machine. */
extern const char* const kSceneGraphBackendKey;

/** Whether an OpenGL renderer's name (GL_RENDERER) is one that draws on the processor:
    Mesa's llvmpipe, softpipe and swrast, and the like. */
bool isSoftwareGlRenderer(const QString& renderer);

/**
    The choice: an environment that names a renderer wins, then the user's setting, and
    otherwise the software renderer where OpenGL is drawn on the processor anyway or is
    missing (probeRenderer gives the GL renderer's name, empty without OpenGL; it is called
    only when needed). With a software OpenGL every frame is drawn twice, by OpenGL into a
    buffer and by the processor for OpenGL, then read back and copied to the screen: the
    software renderer draws once, and only what changed.
*/
SceneGraphBackend chooseSceneGraphBackend(const QString& environment, const QString& setting,
                                          const std::function<QString()>& probeRenderer);

/** The name of the OpenGL renderer a context made here gets; empty when none can be made. */
QString openGlRendererName();

/**
    Chooses as above from this process's environment and settings and tells Qt Quick; to be
    called once the application object exists and before any Qt Quick window is made.
*/
SceneGraphBackend applySceneGraphBackend(const QSettings& settings);

} // namespace Pellor
