// The toolbar and sequencer nodes: they hold their places under the engine node, own no
// property, hear no engine report, and are saved and restored as plain nodes.
#include "controls/app/AppConstants.h"
#include "controls/app/SequencerControl.h"
#include "controls/app/ToolBarControl.h"
#include "engine/api/EngineListener.h"
#include "foundation/files/StateDeSerializer.h"
#include "foundation/files/StateSerializer.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/ChildListTranslator.h"
#include "foundation/translators/TranslatorFactory.h"
#include "tests/engine/support/DeckTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>

namespace AppNodesTest_cpp {

/** The engine node with the two nodes under it, made in the engine root's order. */
struct AppNodes
{
    // Initialisers run in the order the members are declared: the map first, since the listener
    // and the engine node are both given it. The two tested nodes stay null until build().
    AppNodes()
        : map(new StateMap(new TranslatorFactory, nullptr, true))
        , listener(new EngineListener(map.get()))
        , engine(new PellorNode(nullptr, "Engine", map.get(), listener.get()))
    {
    }

    // Kept apart from the constructor so that a test can attach a state file's reader to the map
    // after the engine node exists but before the two nodes are made.
    void build()
    {
        // The order matters: the engine's child list is compared with {"Sequencer", "ToolBar"}, so
        // building the toolbar first would fail the tests.
        sequencer = new SequencerControl(engine.get(), listener.get(), map.get());
        engine->addChildNode(sequencer.get());
        toolBar = new ToolBarControl(engine.get(), listener.get(), map.get());
        engine->addChildNode(toolBar.get());
    }

    // The marker "<no list>" keeps a property without a child list apart from a node without
    // children, which gives an empty list and is what several tests expect.
    QStringList children(const char* path)
    {
        auto* list = dynamic_cast<ChildListTranslator*>(map->getProperty(path)->translator());
        return list != nullptr ? list->children() : QStringList {QStringLiteral("<no list>")};
    }

    // Members are released from the last to the first, so the rig lets go of its nodes before the
    // listener and of the map last.
    zem::refptr<StateMap> map;
    zem::refptr<EngineListener> listener;
    zem::refptr<PellorNode> engine;
    zem::refptr<SequencerControl> sequencer;
    zem::refptr<ToolBarControl> toolBar;
};

TEST(AppNodesTest, TheNodesHoldTheirPlacesUnderTheEngineAndOwnNothing)
{
    AppNodes n;
    n.build();

    EXPECT_EQ(n.sequencer->path(), "/Engine/Sequencer");
    EXPECT_EQ(n.toolBar->path(), "/Engine/ToolBar");
    EXPECT_EQ(n.sequencer->id(), controls::kSequencerNodeId);
    EXPECT_EQ(n.toolBar->id(), controls::kToolBarNodeId);
    EXPECT_EQ(n.children("/Engine/children"), QStringList({"Sequencer", "ToolBar"}));
    EXPECT_EQ(n.children("/Engine/Sequencer/children"), QStringList());
    EXPECT_EQ(n.children("/Engine/ToolBar/children"), QStringList());
    EXPECT_TRUE(n.sequencer->observedProperties().empty());
    EXPECT_TRUE(n.toolBar->observedProperties().empty());
    EXPECT_EQ(n.sequencer->engineListener(), n.listener.get());
}

TEST(AppNodesTest, NeitherNodeJoinsTheEngineReports)
{
    // A report walks the listener's observers; neither node is among them, and a report
    // after the nodes are gone reaches nothing that was freed.
    AppNodes n;
    n.build();
    n.listener->playStatus(0, true);
    // Both nodes leave the engine's child list before the rig drops its own references below.
    n.engine->removeChildNode(n.toolBar.get());
    n.engine->removeChildNode(n.sequencer.get());
    n.toolBar = nullptr;
    n.sequencer = nullptr;
    // The second report comes after the rig's references are dropped; an observer left behind in
    // the listener would be called here.
    n.listener->playStatus(0, false);
    EXPECT_EQ(n.children("/Engine/children"), QStringList());
    // The child-list property of a node has to leave the map along with the node, not stay behind
    // as an empty list.
    EXPECT_FALSE(n.map->propertyExists("/Engine/ToolBar/children"));
    EXPECT_FALSE(n.map->propertyExists("/Engine/Sequencer/children"));
}

TEST(AppNodesTest, ASavedEngineStateNamesBothNodesAndRestoresThem)
{
    enginetest::TestFolder folder;
    const QString file = folder.path() + "/" + controls::kEngineStateFileName;
    {
        // The inner scope ends the first map before the second one reads the file, so what is
        // restored can only come from the file.
        AppNodes n;
        n.build();
        zem::refptr<StateSerializer> writer(new StateSerializer(n.map.get()));
        ASSERT_TRUE(writer->saveToFile(file, {QStringLiteral("/Engine/")}, QStringLiteral("1.0.0"), nullptr));
    }
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray text = saved.readAll();
    // The names are looked for with their quotes, so a longer name that merely contains one of
    // them does not count.
    EXPECT_TRUE(text.contains("\"Sequencer\"") && text.contains("\"ToolBar\"")) << text.toStdString();

    AppNodes n;
    zem::refptr<StateDeSerializer> reader(
        new StateDeSerializer(file, n.map.get(), QStringLiteral("1.0.0"), QString(), QString(), true));
    // Constructing the reader is what attaches it to the map; no other call here does. The check
    // must precede build(), as the nodes would otherwise be made without saved state.
    ASSERT_EQ(n.map->stateDeSerializer(), reader.get());
    n.build();
    // The reader is detached once the nodes stand, and only then are the observers updated, the
    // same sequence BrowserStart follows.
    n.map->setStateDeSerializer(nullptr);
    n.map->updateObservers();
    // The restored list and the two addChildNode calls name the same nodes, and each may appear
    // just once.
    EXPECT_EQ(n.children("/Engine/children"), QStringList({"Sequencer", "ToolBar"}));
    EXPECT_EQ(n.children("/Engine/ToolBar/children"), QStringList());
}

} // namespace AppNodesTest_cpp
