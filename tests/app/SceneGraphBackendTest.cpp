// Which renderer draws the program's QML: an environment that names one wins, then the
// user's setting, then the machine: the software renderer where OpenGL itself is drawn on
// the processor (or missing), OpenGL where a graphics card draws it.
#include "app/view/SceneGraphBackend.h"

#include <gtest/gtest.h>

#include <string>

namespace SceneGraphBackendTest_cpp {

using Pellor::SceneGraphBackend;

struct ChoiceCase
{
    const char* name;
    const char* environment;
    const char* setting;
    /** What OpenGL reports as its renderer; empty without OpenGL. */
    const char* renderer;
    SceneGraphBackend chosen;
    /** Whether OpenGL had to be asked. */
    bool probed;
};

class SceneGraphBackendChoice : public ::testing::TestWithParam<ChoiceCase>
{};

TEST_P(SceneGraphBackendChoice, EnvironmentThenSettingThenTheMachine)
{
    const ChoiceCase& c = GetParam();
    bool probed = false;
    const SceneGraphBackend chosen =
        Pellor::chooseSceneGraphBackend(QString::fromLatin1(c.environment), QString::fromLatin1(c.setting), [&] {
            probed = true;
            return QString::fromLatin1(c.renderer);
        });
    EXPECT_EQ(chosen, c.chosen);
    EXPECT_EQ(probed, c.probed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SceneGraphBackendChoice,
    ::testing::Values(
        ChoiceCase {"EnvironmentOverAll", "software", "opengl", "NVIDIA GeForce GTX 1080/PCIe/SSE2",
                    SceneGraphBackend::FromEnvironment, false},
        ChoiceCase {"EnvironmentEvenForOpenGLOnLlvmpipe", "rhi", "", "llvmpipe (LLVM 15.0.6, 256 bits)",
                    SceneGraphBackend::FromEnvironment, false},
        ChoiceCase {"SettingSoftwareOnACard", "", "software", "AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49)",
                    SceneGraphBackend::Software, false},
        ChoiceCase {"SettingOpenGLOnLlvmpipe", "", " OpenGL ", "llvmpipe (LLVM 15.0.6, 256 bits)",
                    SceneGraphBackend::OpenGL, false},
        ChoiceCase {"Llvmpipe", "", "", "llvmpipe (LLVM 15.0.6, 256 bits)", SceneGraphBackend::Software, true},
        ChoiceCase {"Softpipe", "", "", "softpipe", SceneGraphBackend::Software, true},
        ChoiceCase {"OldSwrast", "", "", "Software Rasterizer", SceneGraphBackend::Software, true},
        ChoiceCase {"Swr", "", "", "SWR (LLVM 12.0.0, 256 bits)", SceneGraphBackend::Software, true},
        ChoiceCase {"NoOpenGL", "", "", "", SceneGraphBackend::Software, true},
        ChoiceCase {"UnknownSettingAsksTheMachine", "", "fast", "Mesa Intel(R) UHD Graphics 620 (KBL GT2)",
                    SceneGraphBackend::OpenGL, true},
        ChoiceCase {"CardWithLlvmInItsName", "", "", "AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0)",
                    SceneGraphBackend::OpenGL, true},
        ChoiceCase {"Nvidia", "", "", "NVIDIA GeForce GTX 1080/PCIe/SSE2", SceneGraphBackend::OpenGL, true}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

} // namespace SceneGraphBackendTest_cpp
