// The learn templates the program ships: a template for every message kind and value
// type, each read by its assignment kind's element reader without a stray attribute, and
// each giving a freshly learned control the behaviour a DJ expects of it.
#include "controllers/assignments/KeyInputAssignment.h"
#include "controllers/assignments/MIDIInputAssignment.h"
#include "controllers/devices/AssignmentLearner.h"
#include "controls/base/PellorNode.h"

#include "tests/common/LogCapture.h"
#include "tests/controllers/support/AssignmentRig.h"
#include "tests/controllers/support/ShippedAssignmentFiles.h"

#include <QDomDocument>
#include <QDomElement>
#include <QDomNamedNodeMap>
#include <QFile>

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace DefaultAssignmentsFileTest_cpp {

using controllerstest::AssignmentRig;
using controllerstest::TestControllerDevice;
using MIA = MIDIInputAssignment;
using KIA = KeyInputAssignment;

const char* const kKindTags[] = {"NoteAssignment",  "ShiftNoteAssignment",  "CCAssignment",  "ShiftCCAssignment",
                                 "PitchAssignment", "ShiftPitchAssignment", "KeyAssignment", "ShiftKeyAssignment"};
const char* const kValueTypes[] = {"ContinuousValue", "TwoStateValue", "HoldAction", "Action", "DiscreteValue"};

bool isKeyKind(const QString& kind)
{
    return kind.endsWith(QLatin1String("KeyAssignment"));
}

/** The first element named tag below parent, at any depth, as the learner finds it. */
QDomElement firstBelow(const QDomElement& parent, const QString& tag)
{
    return parent.elementsByTagName(tag).at(0).toElement();
}

QDomDocument shippedDocument()
{
    QDomDocument document;
    QFile file(controllerstest::shippedDefaultAssignments());
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    QString problem;
    EXPECT_TRUE(document.setContent(&file, &problem)) << problem.toStdString();
    return document;
}

TEST(DefaultAssignmentsFile, EveryKindAndValueTypeHasATemplateThatSetsOnlyBehaviour)
{
    // What each element reader acts on; a misspelt attribute would be dropped in silence.
    const std::set<QString> midiReads = {
        "DestinationPath",      "RangeMax",     "RangeMin",     "ControllerType",    "ButtonInteraction",
        "JogInteraction",       "InputType",    "InputIndex1",  "InputIndex2",       "InputChannel",
        "DirectFeedbackIndex",  "NoteRange",    "JogType",      "ResetAfterJogUse",  "AutoRepeat",
        "JogAcceleration",      "JogSensivity", "ButtonValue1", "ButtonValue2",      "IncDecResolution",
        "IncDecFineResolution", "Invert",       "SoftTakeOver", "ResetOnDeckSwitch", "TellExpression",
        "ConditionOperator",    "DeckSwitch",   "ChangeIndex"};
    const std::set<QString> keyReads = {"DestinationPath",
                                        "Key",
                                        "UseScanCode",
                                        "KeyInteraction",
                                        "AutoRepeat",
                                        "KeyValue1",
                                        "KeyValue2",
                                        "IncDecResolution",
                                        "IncDecFineResolution",
                                        "ConditionOperator",
                                        "DeckSwitch",
                                        "ResetOnDeckSwitch",
                                        "TellExpression"};
    // The touched control and the learn supply these; a template setting one would bind
    // every learned control to the same message, target, deck switch or snapshot flag.
    const std::set<QString> suppliedByTheLearn = {"DestinationPath", "InputType",      "InputIndex1", "InputIndex2",
                                                  "InputChannel",    "NoteRange",      "ChangeIndex", "Key",
                                                  "UseScanCode",     "TellExpression", "DeckSwitch"};

    const QDomDocument document = shippedDocument();
    const QDomElement defaults = firstBelow(document.documentElement(), "DefaultPath");
    ASSERT_FALSE(defaults.isNull());
    for (const char* kind : kKindTags) {
        const QDomElement kindElement = firstBelow(defaults, kind);
        ASSERT_FALSE(kindElement.isNull()) << kind;
        const std::set<QString>& reads = isKeyKind(kind) ? keyReads : midiReads;
        for (const char* type : kValueTypes) {
            SCOPED_TRACE(std::string(kind) + "/" + type);
            const QDomElement templ = firstBelow(kindElement, type);
            ASSERT_FALSE(templ.isNull());
            EXPECT_FALSE(templ.attributes().isEmpty()) << "a template that sets nothing keeps a fresh record";
            const QDomNamedNodeMap attributes = templ.attributes();
            for (int i = 0; i < attributes.count(); ++i) {
                const QString name = attributes.item(i).nodeName();
                EXPECT_TRUE(reads.count(name)) << "not read: " << name.toStdString();
                EXPECT_FALSE(suppliedByTheLearn.count(name)) << "set by the learn: " << name.toStdString();
            }
            // The learn adds the Shift conditions; one here would ride on every control.
            EXPECT_TRUE(templ.elementsByTagName("Condition").isEmpty());
        }
    }
}

class DefaultAssignmentsTemplates : public ::testing::Test
{
protected:
    DefaultAssignmentsTemplates()
    {
        m_rig.registerControlStates();
        m_rig.registerDeckSwitches();
        m_engine->addChildNode(m_learner.get());
        m_learner->setRootPath(controllerstest::shippedAssignmentFolder());
    }

    AssignmentRig m_rig;
    zem::refptr<PellorNode> m_engine {new PellorNode(nullptr, "Engine", m_rig.map(), nullptr)};
    zem::refptr<AssignmentLearner> m_learner {new AssignmentLearner(m_engine.get(), m_rig.map())};
    TestControllerDevice m_device {m_rig.map(), 1, "Pad"};
    int m_nextNumber = 100;
};

TEST_F(DefaultAssignmentsTemplates, MidiTemplatesGiveTheirControlKindAndKeepTheLearnedMessage)
{
    struct Case
    {
        const char* kind; // the Shift twin is checked with it
        const char* type;
        MIA::CTRL_TYPE controller;
        MIA::BUT_INTERACTTION interaction; // for a Button
    };
    const Case cases[] = {
        // A pad resets a continuous value, switches an on/off one over on every press, holds,
        // fires, and steps through a list.
        {"NoteAssignment", "ContinuousValue", MIA::Button, MIA::ResetValue},
        {"NoteAssignment", "TwoStateValue", MIA::Button, MIA::ToggleValues},
        {"NoteAssignment", "HoldAction", MIA::Button, MIA::HoldAction},
        {"NoteAssignment", "Action", MIA::Button, MIA::TriggerAction},
        {"NoteAssignment", "DiscreteValue", MIA::Button, MIA::IncValue},
        // A control change is a fader on a value and a list, a button on the rest.
        {"CCAssignment", "ContinuousValue", MIA::Fader, MIA::SetToValue},
        {"CCAssignment", "TwoStateValue", MIA::Button, MIA::ToggleValues},
        {"CCAssignment", "HoldAction", MIA::Button, MIA::HoldAction},
        {"CCAssignment", "Action", MIA::Button, MIA::TriggerAction},
        {"CCAssignment", "DiscreteValue", MIA::Fader, MIA::SetToValue},
        // The pitch wheel never is a pad.
        {"PitchAssignment", "ContinuousValue", MIA::Fader, MIA::SetToValue},
        {"PitchAssignment", "TwoStateValue", MIA::OnOffSwitch, MIA::SetToValue},
        {"PitchAssignment", "HoldAction", MIA::OnOffSwitch, MIA::SetToValue},
        {"PitchAssignment", "Action", MIA::Button, MIA::TriggerAction},
        {"PitchAssignment", "DiscreteValue", MIA::Fader, MIA::SetToValue},
    };
    for (const Case& c : cases) {
        for (const QString& kind : {QString(c.kind), "Shift" + QString(c.kind)}) {
            SCOPED_TRACE(kind.toStdString() + "/" + c.type);
            MIA a(1, m_nextNumber++, m_device.name(), m_rig.map(), &m_device, nullptr);
            a.setInputMessage(MIA::ControlChange, 21, -1, 3);
            LogCapture quiet;
            ASSERT_EQ(m_learner->setupDefaultAssignment(&a, kind, "/Engine/Deck2/Deck/Play", c.type), &a);
            EXPECT_EQ(a.getControllerType(), c.controller);
            if (c.controller == MIA::Button) {
                EXPECT_EQ(a.getButtonInteractionType(), c.interaction);
            }
            if (c.controller == MIA::Button && c.interaction == MIA::ToggleValues) {
                // On first, then off: a toggle that acts on every press.
                EXPECT_FLOAT_EQ(a.getButtonValue1(), 1.0f);
                EXPECT_FLOAT_EQ(a.getButtonValue2(), 0.0f);
            }
            if (c.controller == MIA::Fader) {
                EXPECT_TRUE(a.getSoftTakeOver()) << "a fader standing elsewhere must not make the value jump";
                EXPECT_FLOAT_EQ(a.getRangeMin(), 0.0f);
                EXPECT_FLOAT_EQ(a.getRangeMax(), 1.0f);
            }
            EXPECT_EQ(a.getAssignmentType(), MIA::ControlChange);
            EXPECT_EQ(a.getMsgIndex(), 21);
            EXPECT_EQ(a.getMsgChannel(), 3);
            EXPECT_EQ(a.getDestinationPath(), QString()) << "the device sets the target, not the template";
            EXPECT_TRUE(a.getConditionList()->empty());
            EXPECT_EQ(a.getAutoDeckSwitch(), 0);
            EXPECT_FALSE(a.tellExpression());
        }
    }
}

TEST_F(DefaultAssignmentsTemplates, KeyTemplatesGiveTheirInteractionAndKeepTheLearnedKey)
{
    struct Case
    {
        const char* type;
        KIA::KEY_INTERACTTION interaction;
    };
    const Case cases[] = {
        {"ContinuousValue", KIA::ResetValue}, {"TwoStateValue", KIA::ToggleValues}, {"HoldAction", KIA::HoldAction},
        {"Action", KIA::TriggerAction},       {"DiscreteValue", KIA::IncValue},
    };
    for (const Case& c : cases) {
        for (const QString& kind : {QStringLiteral("KeyAssignment"), QStringLiteral("ShiftKeyAssignment")}) {
            SCOPED_TRACE(kind.toStdString() + "/" + c.type);
            KIA k(0, m_nextNumber++, QStringLiteral("Keyboard"), m_rig.map(), &m_device);
            k.setAssignmentKey(30);
            k.setUseScanCode(true);
            LogCapture quiet;
            ASSERT_EQ(m_learner->setupDefaultAssignment(&k, kind, "/Engine/Master/Crossfader", c.type), &k);
            EXPECT_EQ(k.getKeyInteractionType(), c.interaction);
            if (c.interaction == KIA::ToggleValues) {
                // 1 then 0: the key switches over as it goes down, each time; the
                // record's 0 and 1 would switch off only as the key comes back up.
                EXPECT_FLOAT_EQ(k.getKeyValue1(), 1.0f);
                EXPECT_FLOAT_EQ(k.getKeyValue2(), 0.0f);
            }
            EXPECT_EQ(k.getAssignmentKey(), 30);
            EXPECT_TRUE(k.getUseScanCode());
            EXPECT_FALSE(k.getAutoRepeat());
            EXPECT_EQ(k.getDestinationPath(), QString());
            EXPECT_TRUE(k.getConditionList()->empty());
        }
    }
}

TEST_F(DefaultAssignmentsTemplates, AMeterHasNoTemplateSoItIsNotLearned)
{
    MIA a(1, m_nextNumber++, m_device.name(), m_rig.map(), &m_device, nullptr);
    KIA k(0, m_nextNumber++, QStringLiteral("Keyboard"), m_rig.map(), &m_device);
    LogCapture quiet;
    EXPECT_EQ(m_learner->setupDefaultAssignment(&a, "CCAssignment", "/Engine/Deck1/Meter", "Meter"), nullptr);
    EXPECT_EQ(m_learner->setupDefaultAssignment(&k, "KeyAssignment", "/Engine/Deck1/Meter", "Meter"), nullptr);
    // A message kind the file does not know, likewise.
    EXPECT_EQ(m_learner->setupDefaultAssignment(&a, "AftertouchAssignment", "/Engine/Deck1/Deck/Play", "TwoStateValue"),
              nullptr);
}

} // namespace DefaultAssignmentsFileTest_cpp
