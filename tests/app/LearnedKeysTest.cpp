// Keys learned on every kind of control the skin's learn bar offers, as a user learns them:
// real keys through the key hook into the engine's learner, with the step, set or reset the
// bar chose, written to the user's keyboard mapping. The program then ends and starts again
// on the same user folder, and each key works its control as it did before.
#include "app/engine/PellorEngine.h"
#include "app/keyboard/KeyboardHandler.h"
#include "controllers/assignments/KeyInputAssignment.h"
#include "controllers/devices/ControllerDeviceHandler.h"
#include "controllers/devices/KeyboardDevice.h"
#include "foundation/translators/ChildListTranslator.h"
#include "foundation/translators/IntegerTranslator.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "tests/app/support/ClientNodeRig.h"
#include "tests/app/support/KeyInjection.h"
#include "tests/common/GuiTestMain.h"
#include "tests/common/LogCapture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace LearnedKeysTest_cpp {

using Key = KeyInputAssignment;

const char* const kLearner = "/Engine/AssignmentLearner/";

/** What a key learned on a control does when it is pressed again. */
enum class Effect
{
    Toggles,   // a switch goes on
    StepsUp,   // a level moves a twentieth of its travel up
    StepsDown, // and down
    SetsBack,  // a level goes back to where it stood when the key was learned
    Resets,    // a level goes to its default
    Recalls,   // a snapshot is applied while the key is held
};

/** One control of the learn bar, the key learned for it and what that key does. */
struct ControlCase
{
    const char* what;
    const char* path; // empty: the first snapshot
    int interaction;  // what the bar chose: -1 the template's choice
    int key;
    unsigned evdev;
    bool withControl; // Ctrl held while the key is learned and pressed
    Effect effect;
};

const std::vector<ControlCase> kControls = {
    {"a button: deck A's key lock", "/Engine/Deck1/Deck/KeyTempoLock", -1, Qt::Key_1, KEY_1, false, Effect::Toggles},
    {"a fader: deck A's volume", "/Engine/Deck1/Mixer/Volume", Key::DecValue, Qt::Key_V, KEY_V, false,
     Effect::StepsDown},
    {"a knob: the cue mix", "/Engine/Master/CueMix", Key::IncValue, Qt::Key_M, KEY_M, false, Effect::StepsUp},
    {"the crossfader", "/Engine/Master/Crossfader", Key::IncValue, Qt::Key_X, KEY_X, false, Effect::StepsUp},
    {"the crossfader, the other way", "/Engine/Master/Crossfader", Key::DecValue, Qt::Key_Z, KEY_Z, false,
     Effect::StepsDown},
    {"an EQ: deck A's high", "/Engine/Deck1/Mixer/EqHigh", Key::IncValue, Qt::Key_H, KEY_H, false, Effect::StepsUp},
    {"deck A's gain", "/Engine/Deck1/Mixer/EqGain", Key::DecValue, Qt::Key_G, KEY_G, false, Effect::StepsDown},
    {"the crossfader curve", "/Engine/Master/CrossfaderCurve", Key::IncValue, Qt::Key_C, KEY_C, false, Effect::StepsUp},
    {"deck A's FX mix", "/Engine/Deck1/Mixer/FXRack/FX1/Mix", Key::IncValue, Qt::Key_2, KEY_KP2, false,
     Effect::StepsUp},
    {"deck A's pitch", "/Engine/Deck1/Deck/Speed", Key::DecValue, Qt::Key_P, KEY_P, true, Effect::StepsDown},
    {"deck B's pitch set here", "/Engine/Deck2/Deck/Speed", Key::SetToValue, Qt::Key_0, KEY_0, false, Effect::SetsBack},
    {"deck B's high reset", "/Engine/Deck2/Mixer/EqHigh", Key::ResetValue, Qt::Key_F, KEY_F, false, Effect::Resets},
    {"a snapshot, with Ctrl", "", -1, Qt::Key_E, KEY_E, true, Effect::Recalls},
};

/** Copies the folder from into to, folders and files, hidden ones too. */
bool copyTree(const QString& from, const QString& to)
{
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(path);
        if (it.fileInfo().isDir()) {
            if (!QDir().mkpath(target))
                return false;
        } else if (!QDir().mkpath(QFileInfo(target).path()) || !QFile::copy(path, target)) {
            return false;
        }
    }
    return true;
}

/** The program: a client node over a real engine, with the key hook feeding it and a window
    that has the keyboard. Started on a copy of an earlier run's home, when given one. */
class Program
{
public:
    explicit Program(const QString& earlierHome = QString())
    {
        if (!earlierHome.isEmpty()) {
            EXPECT_TRUE(copyTree(earlierHome, rig.home.home()));
        }
        rig.start(rig.addOutput("Out", 2));
        rig.initEngine();
        rig.client->setKeyboardHandler(&hook);
    }
    ~Program() { rig.destroy(); }

    ControllerDeviceHandler* handler() const { return rig.client->engine()->controllerDeviceHandler(); }
    QString learnerText(const char* name) const { return rig.text((std::string(kLearner) + name).c_str()); }
    void setLearnerText(const char* name, const QString& text) const
    {
        rig.translator<StringTranslator>((std::string(kLearner) + name).c_str())->setString(text);
    }
    /** The first snapshot's switch, storing the mixer as one when there is none. */
    QString firstSnapshot()
    {
        auto* list = rig.translator<ChildListTranslator>("/Engine/Snapshots/List/children");
        if (list == nullptr)
            return QString();
        if (list->children().isEmpty()) {
            rig.translator<TwoStateTranslator>("/Engine/Snapshots/AddSnapshot")->toggle(true);
            rig.translator<TwoStateTranslator>("/Engine/Snapshots/AddSnapshot")->toggle(false);
        }
        const QStringList children = list->children();
        return children.isEmpty() ? QString() : "/Engine/Snapshots/List/" + children.first() + "/Active";
    }
    QString pathOf(const ControlCase& c) { return c.path[0] != '\0' ? QString::fromLatin1(c.path) : firstSnapshot(); }
    NormalizedFloatTranslator* level(const ControlCase& c) const
    {
        return rig.translator<NormalizedFloatTranslator>(c.path);
    }

    /** The key of c, pressed (with Ctrl held when c wants it) and, unless hold, released. */
    void press(const ControlCase& c, bool hold = false)
    {
        if (c.withControl)
            window.press(Qt::Key_Control, apptest::xkeys::kLeftControl);
        window.press(c.key, c.evdev + 8);
        if (hold)
            return;
        release(c);
    }
    void release(const ControlCase& c)
    {
        window.release(c.key, c.evdev + 8);
        if (c.withControl)
            window.release(Qt::Key_Control, apptest::xkeys::kLeftControl);
    }

    apptest::ClientNodeRig rig;
    Pellor::KeyboardHandler hook;
    apptest::KeyWindow window;
};

/** The normalized value the learned set-here key is to bring a level back to. */
constexpr float kSetHere = 0.3f;
constexpr float kMiddle = 0.5f;

TEST(LearnedKeys, EveryKindOfControlTheLearnBarOffersKeepsItsKeyAcrossARestart)
{
    QTemporaryDir kept;
    ASSERT_TRUE(kept.isValid());
    {
        Program first;
        for (const ControlCase& c : kControls) {
            SCOPED_TRACE(c.what);
            const QString path = first.pathOf(c);
            ASSERT_FALSE(path.isEmpty());
            if (c.effect != Effect::Toggles && c.effect != Effect::Recalls) {
                ASSERT_NE(first.level(c), nullptr) << "no level";
                first.level(c)->setValue(kSetHere);
            }
            // What the learn bar does: the choice first, then the control (a snapshot by its switch).
            first.rig.translator<IntegerTranslator>((std::string(kLearner) + "LearnKeyInteraction").c_str())
                ->setValue(c.interaction);
            first.setLearnerText(c.effect == Effect::Recalls ? "LearnSnapShot" : "LearnPath", path);
            first.press(c);
            EXPECT_EQ(first.learnerText("LearnOutcome"), QStringLiteral("Learned"));
            EXPECT_EQ(first.learnerText("LearnedTarget"), path);
        }
        // The end of the program, and what it leaves in the user's home.
        first.rig.destroy();
        ASSERT_TRUE(copyTree(first.rig.home.home(), kept.path()));
    }

    LogCapture log;
    Program second(kept.path());
    EXPECT_EQ(log.count(QStringLiteral("Refusing the key assignment")), 0) << log.messages().join('\n').toStdString();
    for (const ControlCase& c : kControls) {
        SCOPED_TRACE(c.what);
        NormalizedFloatTranslator* level = second.level(c);
        const auto near = [&](float expected) {
            return ::testing::AssertionResult(level != nullptr && std::abs(level->value() - expected) < 0.011f)
                << "the level stands at " << (level != nullptr ? level->value() : -1.0f) << ", not " << expected;
        };
        switch (c.effect) {
        case Effect::Toggles: {
            auto* on = second.rig.translator<TwoStateTranslator>(c.path);
            ASSERT_NE(on, nullptr);
            on->toggle(false);
            second.press(c);
            EXPECT_TRUE(on->state());
            break;
        }
        case Effect::StepsUp:
        case Effect::StepsDown: {
            ASSERT_NE(level, nullptr);
            level->setValue(kMiddle);
            const float before = level->value();
            const float unitsBefore = level->unnormalized();
            second.press(c);
            // A twentieth of the travel: in the control's own units, or of its normalized
            // travel for a level on a decibel scale.
            const float sign = c.effect == Effect::StepsUp ? 1.0f : -1.0f;
            const float travel = level->maximum() - level->minimum();
            const bool inUnits =
                std::abs(level->unnormalized() - unitsBefore - sign * travel / 20.0f) < travel / 100.0f;
            const bool normalized = std::abs(level->value() - before - sign * 0.05f) < 0.011f;
            EXPECT_TRUE(inUnits || normalized)
                << "the level went from " << unitsBefore << " to " << level->unnormalized() << " of "
                << level->minimum() << " to " << level->maximum();
            break;
        }
        case Effect::SetsBack:
            ASSERT_NE(level, nullptr);
            level->setValue(0.8f);
            second.press(c);
            EXPECT_TRUE(near(kSetHere));
            break;
        case Effect::Resets:
            ASSERT_NE(level, nullptr);
            level->setValue(0.9f);
            second.press(c);
            EXPECT_TRUE(near(level->defaultValue()));
            break;
        case Effect::Recalls: {
            QString applied = second.firstSnapshot();
            applied.replace(QLatin1String("/Active"), QLatin1String("/ActiveState"));
            auto* on = second.rig.translator<TwoStateTranslator>(applied.toUtf8().constData());
            ASSERT_NE(on, nullptr);
            second.press(c, true);
            EXPECT_TRUE(on->state()) << "Ctrl + E does not apply the snapshot";
            second.release(c);
            EXPECT_FALSE(on->state());
            second.window.type(c.key, c.evdev + 8);
            EXPECT_FALSE(on->state()) << "E alone applies the snapshot";
            break;
        }
        }
    }
}

} // namespace LearnedKeysTest_cpp

int main(int argc, char** argv)
{
    return testsupport::runGuiTests(argc, argv, testsupport::GuiApplication::Widgets);
}
