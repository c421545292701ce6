// The snapshot strip under a DJ's hands, in the whole program in one process
// (tests/app/support/DjWorkflowSession.h): SAVE stores the mixer as it stands, holding the
// snapshot brings it back and letting go gives back what was there, its groups and latch are
// switched where the strip shows them, and a built-in snapshot brings back only its own.
#include "app/qml/PatchQml.h"
#include "browser/BrowserQmlTypes.h"
#include "foundation/translators/ChildListTranslator.h"
#include "foundation/translators/IntegerTranslator.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "gui/GuiQmlTypes.h"
#include "tests/app/support/DjWorkflowSession.h"

#include <gtest/gtest.h>

#include <cmath>

namespace DjSnapshotsTest_cpp {

using DjWorkflow = apptest::DjWorkflowSession;

TEST_F(DjWorkflow, ASavedSnapshotBringsTheMixerBackWhileHeldAndGivesItBackWhenLetGo)
{
    const QString high = QStringLiteral("/Engine/Deck1/Mixer/EqHigh");
    const QString crossfader = QStringLiteral("/Engine/Master/Crossfader");
    auto* children = translator<ChildListTranslator>(QStringLiteral("/Engine/Snapshots/List/children"));
    ASSERT_NE(children, nullptr);
    // The library open beside the mixer, as a DJ browses while mixing: the snapshot's groups
    // must take its place when they are shown.
    ASSERT_NO_FATAL_FAILURE(showTheLibrary());
    // The mixer as the DJ leaves it: deck A's HIGH turned up, the crossfader towards A.
    translator<NormalizedFloatTranslator>(crossfader)->setValue(0.5f);
    apptest::dragFader(view(), QStringLiteral("mixer.channel1.high"), false, 0.3);
    apptest::dragFader(view(), QStringLiteral("mixer.crossfader"), true, -0.3);
    const double highSaved = value(high);
    const double crossfaderSaved = value(crossfader);
    ASSERT_GT(highSaved, 0.6);
    ASSERT_LT(crossfaderSaved, 0.4);

    const int before = children->numChildren();
    click(QStringLiteral("snapshots.add"));
    ASSERT_EQ(children->numChildren(), before + 1) << "SAVE made no snapshot";
    const int saved = before;
    const QString base = QStringLiteral("/Engine/Snapshots/List/") + children->children().at(saved) + QLatin1Char('/');
    for (const char* key :
         {"Key", "EqKills", "EqKnobs", "FX", "Gain", "Volume", "Crossfader", "DeckA", "DeckB", "DeckC", "DeckD"})
        EXPECT_TRUE(isOn(base + QLatin1String(key))) << key << " is not brought back";
    EXPECT_FALSE(isOn(base + QStringLiteral("Latch")));
    // The strip shows it at once, chosen, and as one of the DJ's own.
    const QString name = QStringLiteral("snapshots.item%1").arg(saved);
    ASSERT_TRUE(testsupport::processEventsUntil(
        [&] { return apptest::findItem(view()->rootObject(), name) != nullptr; }, kPatienceMs));
    QQuickItem* shown = item(name);
    QQuickItem* list = item(QStringLiteral("snapshots.list"));
    EXPECT_TRUE(testsupport::processEventsUntil(
        [&] {
            const QRectF inList = shown->mapRectToItem(list, QRectF(0, 0, shown->width(), shown->height()));
            return shown->isVisible() && inList.left() >= -0.5 && inList.right() <= list->width() + 0.5;
        },
        kPatienceMs))
        << "the new snapshot is not in the strip";
    EXPECT_EQ(translator<IntegerTranslator>(QStringLiteral("/Engine/Snapshots/CurrentSnapshot"))->value(), saved);
    EXPECT_TRUE(shown->property("text").toString().endsWith(QLatin1String("Saved")))
        << shown->property("text").toString().toStdString();
    EXPECT_TRUE(shown->property("saved").toBool());
    const QVariant savedColour = shown->property("color");

    // Reset, then held: the mixer comes back while the snapshot is held, and goes when let go.
    translator<NormalizedFloatTranslator>(high)->setValue(0.5f);
    translator<NormalizedFloatTranslator>(crossfader)->setValue(0.5f);
    QQuickItem* knob = item(QStringLiteral("mixer.channel1.high"));
    QQuickItem* fader = item(QStringLiteral("mixer.crossfader"));
    const auto near = [](double a, double b) { return std::abs(a - b) < 0.005; };
    const QPointF at = apptest::centreOf(shown);
    apptest::sendMouse(view(), QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    apptest::sendMouse(view(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(testsupport::processEventsUntil(
        [&] {
            return near(value(high), highSaved) && near(value(crossfader), crossfaderSaved)
                && near(knob->property("value").toDouble(), highSaved)
                && near(fader->property("value").toDouble(), crossfaderSaved);
        },
        kPatienceMs))
        << "held: HIGH " << value(high) << ", crossfader " << value(crossfader);
    EXPECT_TRUE(shown->property("lit").toBool());
    view()->grabFramebuffer();
    s_app->gui()->grab().save(QStringLiteral("/tmp/zorvane-snapshot-held.png"));
    apptest::sendMouse(view(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return near(value(high), 0.5) && near(value(crossfader), 0.5); },
                                                kPatienceMs))
        << "let go: HIGH " << value(high) << ", crossfader " << value(crossfader);
    EXPECT_FALSE(shown->property("lit").toBool());

    // Its groups switched where the strip shows them: without the crossfader only HIGH comes.
    click(QStringLiteral("snapshots.groups"));
    ASSERT_TRUE(item(QStringLiteral("snapshots.setup"))->isVisible());
    EXPECT_FALSE(browser()->isVisible()) << "the library covers what the snapshot brings back";
    EXPECT_TRUE(item(QStringLiteral("snapshots.setup.Crossfader"))->property("lit").toBool());
    click(QStringLiteral("snapshots.setup.Crossfader"));
    EXPECT_FALSE(isOn(base + QStringLiteral("Crossfader")));
    view()->grabFramebuffer();
    s_app->gui()->grab().save(QStringLiteral("/tmp/zorvane-snapshot-groups.png"));
    apptest::sendMouse(view(), QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    apptest::sendMouse(view(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return near(value(high), highSaved); }, kPatienceMs));
    EXPECT_TRUE(near(value(crossfader), 0.5)) << "the crossfader came back without its group";
    apptest::sendMouse(view(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return near(value(high), 0.5); }, kPatienceMs));

    // Latched, a click applies it and the next one lets it go.
    click(QStringLiteral("snapshots.setup.Latch"));
    EXPECT_TRUE(isOn(base + QStringLiteral("Latch")));
    click(name);
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return near(value(high), highSaved); }, kPatienceMs));
    click(name);
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return near(value(high), 0.5); }, kPatienceMs));

    // A built-in snapshot brings back deck B's effects only. The strip pages back to it.
    QQuickItem* first = nullptr;
    for (int page = 0; page < 20; ++page) {
        first = apptest::findItem(view()->rootObject(), QStringLiteral("snapshots.item0"));
        if (first != nullptr && first->isVisible())
            break;
        click(QStringLiteral("snapshots.previous"));
    }
    ASSERT_TRUE(first != nullptr && first->isVisible()) << "the strip does not page back to the first snapshot";
    click(QStringLiteral("snapshots.item0"));
    for (const char* key : {"Key", "EqKills", "EqKnobs", "Gain", "Volume", "Crossfader", "DeckA", "DeckC", "DeckD"})
        EXPECT_FALSE(item(QStringLiteral("snapshots.setup.") + QLatin1String(key))->property("lit").toBool()) << key;
    EXPECT_TRUE(item(QStringLiteral("snapshots.setup.FX"))->property("lit").toBool());
    EXPECT_TRUE(item(QStringLiteral("snapshots.setup.DeckB"))->property("lit").toBool());
    EXPECT_FALSE(first->property("saved").toBool()) << "a built-in one";
    apptest::sendMouse(view(), QEvent::MouseMove, QPointF(1, 1), Qt::NoButton, Qt::NoButton);
    EXPECT_NE(first->property("color"), savedColour) << "saved and built-in ones look the same";
    view()->grabFramebuffer();
    s_app->gui()->grab().save(QStringLiteral("/tmp/zorvane-snapshot-builtin.png"));
    click(QStringLiteral("snapshots.setup.close"));
    EXPECT_FALSE(item(QStringLiteral("snapshots.setup"))->isVisible());
}

} // namespace DjSnapshotsTest_cpp

int main(int argc, char** argv)
{
    Pellor::setGuiItemsRegistration(&Pellor::registerGuiQmlTypes);
    Pellor::setBrowserRegistration(&Pellor::registerBrowserQmlTypes);
    return apptest::runInProcessProgramTests(argc, argv, "resources/Skins/Default");
}
