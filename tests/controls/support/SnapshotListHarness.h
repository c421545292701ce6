#pragma once
// The snapshot list control as the engine root builds it: last among the controls, while
// the saved engine state is attached, then setLocation() with the user's snapshot folder
// and init(), then the state detached and every property heard once. On a bare map with
// the bound properties registered as plain values (SnapshotListMapRig), or on the real
// engine with deck controls, mixer channels, effect racks and the master section
// (SnapshotListEngineHarness). The user folder and the state files are real files.
#include "controls/snapshots/SnapshotControl.h"
#include "foundation/files/StateDeSerializer.h"
#include "foundation/files/StateSerializer.h"
#include "foundation/translators/ChildListTranslator.h"
#include "foundation/translators/IntegerTranslator.h"
#include "tests/controls/support/SnapshotHarness.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace controlstest {

/** The version the engine state is written and read with here. */
constexpr const char* kSnapshotListStateVersion = "1.0.0";

/** The built-in names in the list's first-start order: by name, ignoring case. */
inline QStringList builtInSnapshotOrder()
{
    QStringList names;
    for (int n = 1; n <= 24; ++n)
        names << QStringLiteral("snap%1").arg(n);
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return names;
}

/** The whole text of a file; "<no file>" when it cannot be read. */
inline QByteArray snapshotListFileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<no file>");
    return file.readAll();
}

inline bool writeSnapshotListFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

/** What the controller layer was told to forget, in order. */
class DeletedPropertyRecorder : public Property::Observer
{
public:
    void stateChanged(Property* property) override
    {
        auto* text = dynamic_cast<StringTranslator*>(property->translator());
        if (text != nullptr && !text->string().isEmpty())
            paths << text->string();
    }
    QStringList paths;
};

/** Counts the announcements of new snapshots. */
class NewSnapshotCounter : public Property::Observer
{
public:
    void stateChanged(Property* property) override
    {
        auto* t = dynamic_cast<TwoStateTranslator*>(property->translator());
        if (!m_primed) {
            m_primed = true; // addObserver's own notification
            return;
        }
        if (t != nullptr && t->state())
            ++count;
    }
    int count = 0;

private:
    bool m_primed = false;
};

/**
    The list control with its commands and its list, read and driven as a skin does. The
    engine-specific parts (the map, the timer, "/Engine") belong to the owner.
*/
class SnapshotListDriver
{
public:
    /** Builds the list control under engineNode, as the engine root's last steps do:
        constructor, setLocation(folder), init(). */
    void build(StateMap* map, PellorTimer* timer, PellorNode* engineNode, const QString& folder)
    {
        m_map = map;
        deleted = map->getProperty(SnapshotControl::kDeletedPropertyPath);
        if (deleted->translator() == nullptr)
            map->registerProperty(SnapshotControl::kDeletedPropertyPath,
                                  StringTranslator::createInitialState("", false), true);
        control = new SnapshotControl(timer, QString::fromLatin1(controls::kSnapshotFileVersion), engineNode,
                                      controls::kSnapshotsNodeId, map);
        engineNode->addChildNode(control.get());
        control->setLocation(QDir(folder));
        control->init();
        deleted->addObserver(&deletedPaths);
        map->getProperty("/Engine/Snapshots/NewSnapshot")->addObserver(&announcements);
    }

    void release()
    {
        // Applied snapshots are released first, as a delete would.
        if (control)
            for (Snapshot* snapshot : control->snapshots())
                if (snapshot->isApplied())
                    SnapshotRig::setSwitch(snapshot, controls::kSnapshotActiveState, false);
        if (deleted)
            deleted->removeObserver(&deletedPaths);
        if (m_map != nullptr)
            m_map->getProperty("/Engine/Snapshots/NewSnapshot")->removeObserver(&announcements);
        control = nullptr;
        deleted = nullptr;
    }

    // ----- The list

    QStringList entries() const
    {
        auto* list =
            dynamic_cast<ChildListTranslator*>(m_map->getProperty("/Engine/Snapshots/List/children")->translator());
        return list != nullptr ? list->children() : QStringList {QStringLiteral("<no list>")};
    }
    int indexOf(const QString& name) const { return entries().indexOf(name); }
    Snapshot* snapshot(const QString& name) const { return control->listedSnapshot(name); }

    // ----- The commands

    TwoStateTranslator* command(const char* name) const
    {
        return dynamic_cast<TwoStateTranslator*>(
            m_map->getProperty((std::string("/Engine/Snapshots/") + name).c_str())->translator());
    }
    /** Pressed and let go, as a skin's button does. */
    void fire(const char* name)
    {
        command(name)->toggle(true);
        command(name)->toggle(false);
    }
    bool commandsEditable() const
    {
        for (const char* name :
             {SnapshotControl::kAddSnapshot, SnapshotControl::kDeleteSnapshot, SnapshotControl::kDuplicateSnapshot})
            if (!command(name)->editable())
                return false;
        return true;
    }
    bool announced() const { return command(SnapshotControl::kNewSnapshot)->state(); }
    void select(int index)
    {
        dynamic_cast<IntegerTranslator*>(m_map->getProperty("/Engine/Snapshots/CurrentSnapshot")->translator())
            ->setValue(index);
    }
    int current() const
    {
        return dynamic_cast<IntegerTranslator*>(m_map->getProperty("/Engine/Snapshots/CurrentSnapshot")->translator())
            ->value();
    }
    void add() { fire(SnapshotControl::kAddSnapshot); }
    void duplicate(int index)
    {
        select(index);
        fire(SnapshotControl::kDuplicateSnapshot);
    }
    void remove(int index)
    {
        select(index);
        fire(SnapshotControl::kDeleteSnapshot);
    }

    zem::refptr<SnapshotControl> control;
    zem::refptr<Property> deleted;
    DeletedPropertyRecorder deletedPaths;
    NewSnapshotCounter announcements;

private:
    StateMap* m_map = nullptr;
};

/** Saves the engine state under "/Engine/", as the engine root does at shutdown. */
inline bool saveSnapshotListState(StateMap* map, const QString& file)
{
    zem::refptr<StateSerializer> writer(new StateSerializer(map));
    return writer->saveToFile(file, {QStringLiteral("/Engine/")}, QString::fromLatin1(kSnapshotListStateVersion));
}

/** Attaches a saved engine state file to map; false when it could not be read. */
inline bool attachSnapshotListState(StateMap* map, const QString& file, zem::refptr<StateDeSerializer>& reader)
{
    reader =
        new StateDeSerializer(file, map, QString::fromLatin1(kSnapshotListStateVersion), QString(), QString(), true);
    return map->stateDeSerializer() == reader.get();
}

/**
    The list control on a bare map: the bound properties registered as plain values, an
    engine clock only the test ticks, no engine. With savedState the engine state file is
    attached while the control is built and detached afterwards, as at a restart.
*/
class SnapshotListMapRig
{
public:
    explicit SnapshotListMapRig(const QString& folder, const QString& savedState = QString(),
                                int numFx = EffectRackHarness::builtInNumFx)
        : map(new StateMap(new TranslatorFactory, nullptr, true))
        , timer(new PellorTimer(map.get(), &stoppedSnapshotClock))
    {
        timer->setEngine(nullptr);
        timer->captureOwnerThreadId();
        registerSnapshotNeighbours(map.get(), numFx);
        registerSnapshotTargets(map.get(), numFx);
        if (!savedState.isEmpty()) {
            EXPECT_TRUE(attachSnapshotListState(map.get(), savedState, reader)) << "the saved state was read";
        }
        engineNode = new PellorNode(nullptr, "Engine", map.get(), nullptr);
        list.build(map.get(), timer.get(), engineNode.get(), folder);
        map->setStateDeSerializer(nullptr);
        map->updateObservers();
    }

    ~SnapshotListMapRig()
    {
        list.release();
        engineNode = nullptr;
        timer->process();
    }

    SnapshotListMapRig(const SnapshotListMapRig&) = delete;
    SnapshotListMapRig& operator=(const SnapshotListMapRig&) = delete;

    bool save(const QString& file) { return saveSnapshotListState(map.get(), file); }
    /** The engine root's idle tick: posted calls run. */
    void idle() { timer->process(); }

    zem::refptr<StateMap> map;
    zem::refptr<PellorTimer> timer;
    zem::refptr<StateDeSerializer> reader;
    zem::refptr<PellorNode> engineNode;
    SnapshotListDriver list;
};

/**
    The list control on the real engine: deck controls, mixer channels, effect racks with
    five slots and the master section, then the list control, and only then the render
    device and the one notification round.
*/
class SnapshotListEngineHarness
{
public:
    explicit SnapshotListEngineHarness(const QString& folder)
        : fx(4, false, {}, EffectRackHarness::builtInNumFx)
        , h(fx.h)
    {
        registerSnapshotNeighbours(h.map.get(), -1);
        master = new MasterControl(h.engineNode.get(), h.listener.get(), h.map.get(), h.timer.get());
        h.engineNode->addChildNode(master.get());
        list.build(h.map.get(), h.timer.get(), h.engineNode.get(), folder);
        fx.complete();
    }

    ~SnapshotListEngineHarness()
    {
        list.release();
        master = nullptr;
    }

    SnapshotListEngineHarness(const SnapshotListEngineHarness&) = delete;
    SnapshotListEngineHarness& operator=(const SnapshotListEngineHarness&) = delete;

    StateMap* map() { return h.map.get(); }

    EffectRackHarness fx;
    DeckControlHarness& h;
    zem::refptr<MasterControl> master;
    SnapshotListDriver list;
};

} // namespace controlstest
