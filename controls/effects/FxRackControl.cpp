#include "controls/effects/FxRackControl.h"

#include "controls/base/ControlStates.h"
#include "controls/base/ControlsLog.h"
#include "controls/effects/EffectConstants.h"
#include "engine/api/EngineListener.h"
#include "engine/api/EngineWrapper.h"
#include "engine/api/MixerChannelWrapper.h"
#include "foundation/files/StateDeSerializer.h"
#include "foundation/files/StateSerializer.h"
#include "foundation/files/StateVersion.h"
#include "foundation/files/XmlGuard.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/ChildListTranslator.h"
#include "foundation/translators/ExternalControllerTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QThread>

#include <cmath>
#include <string>

namespace {

using namespace controls;

const QString kFxRackPresetExtension = QStringLiteral(".efx");
const QString kFxRackPresetVersion = QStringLiteral("1.0.0");
// A preset of a rack with a handful of slots is a few kilobytes: anything far larger is
// some other file, not worth parsing.
constexpr qint64 kFxRackLargestPreset = 1 << 20;
// The rack, its slots and a little room: deeper nesting is no preset.
constexpr int kFxRackPresetDepth = 8;

// The slot's effect choice resets its other values to the effect's presets, so it is
// loaded before them.
constexpr const char* kFxRackEffectName = "Effect";
// The engine root's switch that makes every rack collect its slots' changes.
constexpr const char* kFxRackBlockUpdatesPath = "/Engine/BlockEffectUpdates";

// Commands, not settings: a preset that named a file in them would load or save again.
constexpr const char* kFxRackLoadName = "Load";
constexpr const char* kFxRackSaveName = "Save";

/** One loaded value waiting to be written: the property it goes to and a private
    property holding the value read from the file. */
struct FxRackPresetWrite
{
    zem::refptr<Property> target;
    zem::refptr<Property> loaded;
};

bool fxRackRefuse(QString* problem, const QString& why)
{
    if (problem != nullptr)
        *problem = why;
    return false;
}

bool readFxRackPresetNode(const QDomElement& element, const QString& id, const QString& fileVersion, int depth,
                          FxRackControl::PresetNode* out, QString* problem)
{
    out->id = id;
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        const QString tag = child.tagName();
        const QString name = child.attribute(QStringLiteral("name"));
        if (tag == QLatin1String("state")) {
            if (name.isEmpty())
                return fxRackRefuse(problem, QStringLiteral("a value in %1 has no name").arg(id));
            bool typeRead = false;
            bool sizeRead = false;
            const int type = child.attribute(QStringLiteral("type")).toInt(&typeRead, 10);
            const int size = child.attribute(QStringLiteral("size")).toInt(&sizeRead, 10);
            if (!typeRead || !sizeRead)
                return fxRackRefuse(problem, QStringLiteral("value %1 of %2 has no type or size").arg(name, id));
            QString why;
            State value = StateDeSerializer::decodeState(type, size, child.text(), &why);
            if (value.isUnset())
                return fxRackRefuse(problem, QStringLiteral("value %1 of %2: %3").arg(name, id, why));
            // Values a newer program wrote may mean something else here: they are left out,
            // as the engine state drops them.
            if (applyVersionRules(value, id + QLatin1Char('/') + name, fileVersion, kFxRackPresetVersion)
                && !value.isUnset())
                out->values.emplace_back(name, value);
        } else if (isNode(tag)) {
            if (name.isEmpty())
                return fxRackRefuse(problem, QStringLiteral("a node in %1 has no name").arg(id));
            if (depth + 1 >= kFxRackPresetDepth)
                return fxRackRefuse(problem, QStringLiteral("nodes nested deeper than a rack's"));
            out->nodes.emplace_back();
            if (!readFxRackPresetNode(child, name, fileVersion, depth + 1, &out->nodes.back(), problem))
                return false;
        }
        // Other elements carry nothing a rack reads.
    }
    return true;
}

/**
    Adds to writes what the saved node gives node: each value that node lists (what a
    preset of it holds), its effect choice first. scratch holds the loaded values, read
    through translators of their own kind. False, with the reason, for a value that
    cannot go to its property: another type, a list entry the property lacks, no number.
*/
bool planFxRackPresetNode(StateMap* map, StateMap* scratch, StateNode* node, const FxRackControl::PresetNode& saved,
                          bool isRack, std::vector<FxRackPresetWrite>* writes, QString* problem)
{
    const std::string nodePath = node->path();
    const zem::refptr<Property> listProperty = map->getProperty((nodePath + "/children").c_str());
    auto* listed = dynamic_cast<ChildListTranslator*>(listProperty->translator());
    if (listed == nullptr)
        return true;
    const size_t first = writes->size();
    for (const auto& value : saved.values) {
        const QByteArray name = value.first.toUtf8();
        if (isRack && (name == kFxRackLoadName || name == kFxRackSaveName))
            continue;
        if (!listed->hasChild(name.constData()))
            continue;
        // A listed child node is no value; looked up without creating a property for it.
        const std::string path = nodePath + "/" + name.constData();
        if (!map->propertyExists(path.c_str()))
            continue;
        zem::refptr<Property> target = map->getProperty(path.c_str());
        if (target->translator() == nullptr)
            continue;
        const int expected = target->state().type();
        if (value.second.type() != expected)
            return fxRackRefuse(problem,
                                QStringLiteral("value %1 of %2 has type %3 where the rack has type %4")
                                    .arg(value.first, saved.id)
                                    .arg(value.second.type())
                                    .arg(expected));
        zem::refptr<Property> loaded = scratch->registerProperty(path, value.second, true);
        Translator* from = loaded->translator();
        if (from == nullptr)
            continue;
        if (auto* list = dynamic_cast<StringListTranslator*>(target->translator())) {
            auto* fromList = dynamic_cast<StringListTranslator*>(from);
            const int index = fromList != nullptr ? fromList->currentIdx() : -1;
            if (index < 0 || index >= fromList->numStrings())
                return fxRackRefuse(problem,
                                    QStringLiteral("value %1 of %2 chooses no entry").arg(value.first, saved.id));
            if (list->indexOf(fromList->string().toUtf8().constData()) < 0)
                return fxRackRefuse(problem,
                                    QStringLiteral("value %1 of %2 names \"%3\", which is not offered")
                                        .arg(value.first, saved.id, fromList->string()));
        } else if (auto* control = dynamic_cast<ExternalControllerTranslator*>(from)) {
            if (!std::isfinite(control->value()))
                return fxRackRefuse(problem, QStringLiteral("value %1 of %2 is no number").arg(value.first, saved.id));
        }
        const FxRackPresetWrite write {target, loaded};
        if (name == kFxRackEffectName)
            writes->insert(writes->begin() + std::ptrdiff_t(first), write);
        else
            writes->push_back(write);
    }
    return true;
}

/** Writes a loaded value through the target's translator as a plain change (type 0), so
    that every observer hears it. */
void applyFxRackPresetWrite(const FxRackPresetWrite& write)
{
    Translator* to = write.target->translator();
    Translator* from = write.loaded->translator();
    if (to == nullptr || from == nullptr)
        return;
    if (auto* text = dynamic_cast<StringTranslator*>(to)) {
        text->setString(from->string());
    } else if (auto* list = dynamic_cast<StringListTranslator*>(to)) {
        // By entry text: the same choice even where the lists were ordered differently.
        const int index = list->indexOf(from->string().toUtf8().constData());
        list->setValue(StringListTranslator::value2float(index, write.target->state()), 0, 0);
    } else if (auto* control = dynamic_cast<ExternalControllerTranslator*>(to)) {
        if (auto* value = dynamic_cast<ExternalControllerTranslator*>(from))
            control->setValue(value->value(), 0, 0);
    }
}

} // namespace

FxRackControl::FxRackControl(PellorNode* mixerChannel, unsigned int deckIndex, EngineListener* listener, StateMap* map)
    : PellorNode(mixerChannel, kFxRackNodeId, map, listener)
    , m_deckIndex(deckIndex)
{
    if (listener != nullptr)
        listener->addObserver(this);
    _registerProperties();
    _fetchForeignProperties();
}

FxRackControl::~FxRackControl()
{
    if (EngineListener* listener = engineListener())
        listener->removeObserver(this);
}

// ---------------------------------------------------------------------------------------
// Construction

void FxRackControl::_registerProperties()
{
    m_load = registerProperty(kFxRackLoadName, StringTranslator::createInitialState(std::string(), false), kObserved,
                              kForced, kListed);
    m_save = registerProperty(kFxRackSaveName, StringTranslator::createInitialState(std::string(), false), kObserved,
                              kForced, kListed);
    m_bypassFx = registerProperty("BypassFX", twoState(false, "Off", "On"), kObserved, kUnforced, kListed);
    m_clearFxRack = registerProperty(kClearFxRackName, trigger("Idle", "Action"), kObserved, kForced, kNotListed);
}

void FxRackControl::_fetchForeignProperties()
{
    StateMap* map = stateMap();
    if (map == nullptr)
        return;
    // The locations node's; it may fill it in later.
    m_effectsPath = map->getProperty("/Engine/Locations/EffectsPath");
    m_effectsPath->addObserver(this);
}

// ---------------------------------------------------------------------------------------
// Property changes

MixerChannelWrapper* FxRackControl::_channel() const
{
    EngineWrapper* wrapper = engineWrapper();
    return wrapper != nullptr ? wrapper->mixerChannel(int(m_deckIndex)) : nullptr;
}

void FxRackControl::stateChanged(Property* property)
{
    // A restore of the rack's node hands values to the slots itself.
    if (!acceptsChange(property) || isRestoring())
        return;
    if (property == m_load.get()) {
        _loadChanged();
    } else if (property == m_save.get()) {
        _saveChanged();
    } else if (property == m_bypassFx.get()) {
        if (MixerChannelWrapper* channel = _channel())
            channel->bypassEffects(isOn(m_bypassFx));
    } else if (property == m_effectsPath.get()) {
        _ensureEffectsFolder();
    } else if (property == m_clearFxRack.get()) {
        _clearChanged();
    }
}

void FxRackControl::_clearChanged()
{
    // The slots hear the same trigger and empty themselves.
    if (!isOn(m_clearFxRack))
        return;
    if (auto* bypass = translatorOf<TwoStateTranslator>(m_bypassFx))
        bypass->toggle(false);
}

void FxRackControl::_ensureEffectsFolder()
{
    auto* location = translatorOf<StringTranslator>(m_effectsPath);
    if (location == nullptr)
        return;
    const QString folder = location->string();
    if (folder.isEmpty() || QFileInfo(folder).isDir())
        return;
    if (!QDir().mkpath(folder))
        qCWarning(lcControls) << "FxRackControl: Pellor was not able to create the folder '" << folder
                              << "' due to a unknown reason.";
}

void FxRackControl::_saveChanged()
{
    auto* save = translatorOf<StringTranslator>(m_save);
    if (save == nullptr)
        return;
    const QString file = save->string();
    if (file.isEmpty() || !file.endsWith(kFxRackPresetExtension, Qt::CaseSensitive))
        return;
    // Emptied first, so that the preset holds no command and the same path saves again.
    save->setString(QString());
    savePreset(file);
}

void FxRackControl::_loadChanged()
{
    auto* load = translatorOf<StringTranslator>(m_load);
    if (load == nullptr)
        return;
    const QString file = load->string();
    if (file.isEmpty() || !file.endsWith(kFxRackPresetExtension, Qt::CaseSensitive) || !QFileInfo(file).isFile())
        return;
    load->setString(QString());

    // The slots take an effect choice on the main thread only: loaded anywhere else, the
    // choice would arrive after the slot's other loaded values and reset them.
    QCoreApplication* application = QCoreApplication::instance();
    if (application != nullptr && QThread::currentThread() != application->thread()) {
        const zem::weakptr<FxRackControl> rack(this);
        QMetaObject::invokeMethod(
            application,
            [rack, file]() {
                if (FxRackControl* live = rack.get())
                    live->_loadFromCommand(file);
            },
            Qt::QueuedConnection);
        return;
    }
    _loadFromCommand(file);
}

void FxRackControl::_loadFromCommand(const QString& file)
{
    if (enginePresent())
        loadPreset(file);
}

// ---------------------------------------------------------------------------------------
// Presets

bool FxRackControl::savePreset(const QString& file)
{
    StateMap* map = stateMap();
    if (map == nullptr)
        return false;
    const QString rackPath = QString::fromStdString(path()) + QLatin1Char('/');
    const zem::refptr<StateSerializer> serializer(new StateSerializer(map));
    return serializer->saveToFile(file, QStringList {rackPath}, kFxRackPresetVersion, nullptr);
}

bool FxRackControl::readPreset(const QByteArray& bytes, const QString& rackId, PresetNode* rack, QString* problem)
{
    if (rack == nullptr)
        return false;
    *rack = PresetNode();
    if (const QString xmlProblem = Pellor::Xml::domProblem(bytes); !xmlProblem.isEmpty())
        return fxRackRefuse(problem, xmlProblem);
    QDomDocument document;
    QString error;
    int line = 0;
    int column = 0;
    if (!document.setContent(bytes, false, &error, &line, &column))
        return fxRackRefuse(problem,
                            QStringLiteral("not XML (line %1, column %2: %3)").arg(line).arg(column).arg(error));
    QDomElement root = document.documentElement();
    if (root.tagName() != QLatin1String("StateXML"))
        return fxRackRefuse(problem,
                            QStringLiteral("the root element is \"%1\", not \"StateXML\"").arg(root.tagName()));
    // Found by the rack's id alone, so that a preset of one deck loads into any other.
    QDomNode element = StateDeSerializer::nodeFromPath(&root, rackId);
    if (element.isNull() || !element.isElement() || !isNode(element.toElement().tagName()))
        return fxRackRefuse(problem, QStringLiteral("it holds no effect rack \"%1\"").arg(rackId));
    const QString fileVersion = root.attribute(QStringLiteral("rev"));
    if (!readFxRackPresetNode(element.toElement(), rackId, fileVersion, 0, rack, problem)) {
        *rack = PresetNode();
        return false;
    }
    return true;
}

bool FxRackControl::loadPreset(const QString& file)
{
    StateMap* map = stateMap();
    if (map == nullptr)
        return false;

    QString problem;
    PresetNode saved;
    // The loaded values live in a map of their own until the whole file has proved good.
    const zem::refptr<StateMap> scratch(new StateMap(map->translatorFactory(), nullptr, false));
    std::vector<FxRackPresetWrite> writes;
    const bool accepted = [&]() {
        QFile input(file);
        if (!input.open(QIODevice::ReadOnly))
            return fxRackRefuse(&problem, QStringLiteral("it cannot be read: %1").arg(input.errorString()));
        if (input.size() > kFxRackLargestPreset)
            return fxRackRefuse(&problem, QStringLiteral("%1 bytes are more than a preset holds").arg(input.size()));
        if (!readPreset(input.read(kFxRackLargestPreset + 1), QString::fromStdString(id()), &saved, &problem))
            return false;
        // The slots first, the rack's own values (the bypass) last.
        for (const PresetNode& savedSlot : saved.nodes) {
            auto* slot = dynamic_cast<StateNode*>(firstChildNode(savedSlot.id.toStdString()));
            if (slot == nullptr)
                continue; // a slot this rack lacks
            if (!planFxRackPresetNode(map, scratch.get(), slot, savedSlot, false, &writes, &problem))
                return false;
        }
        return planFxRackPresetNode(map, scratch.get(), this, saved, true, &writes, &problem);
    }();
    if (!accepted) {
        qCWarning(lcControls) << "FxRackControl: the effect rack preset" << file
                              << "is refused and nothing was loaded:" << qPrintable(problem);
        return false;
    }
    // The engine takes the loaded rack whole: the slots' changes collect until the last
    // one, so that no audio block plays an effect with the values of another. Left alone
    // when somebody (a snapshot) holds the updates already.
    const zem::refptr<Property> blockProperty = map->getProperty(kFxRackBlockUpdatesPath);
    auto* block = dynamic_cast<TwoStateTranslator*>(blockProperty->translator());
    const bool holdUpdates = block != nullptr && !block->state();
    if (holdUpdates)
        block->toggle(true);
    for (const FxRackPresetWrite& write : writes)
        applyFxRackPresetWrite(write);
    if (holdUpdates)
        block->toggle(false);
    return true;
}
