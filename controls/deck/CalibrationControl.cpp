/*
 * Carries a timecode input's settings from list properties to the engine's master section, and
 * signal readings from the engine back into text properties. stateChanged() tells the settings
 * apart by property pointer and converts the chosen entry to what the engine call takes;
 * timecodeInfo() formats the numbers for display. The entry lists, the default positions and those
 * conversions depend on each other, so a change to one list has to be followed through all three.
 */
#include "controls/deck/CalibrationControl.h"

#include "controls/base/ControlStates.h"
#include "engine/api/EngineListener.h"
#include "engine/api/EngineWrapper.h"
#include "engine/api/MasterSectionWrapper.h"
#include "foundation/base/Node.h"
#include "foundation/translators/ExternalControllerTranslator.h"
#include "foundation/translators/PayloadFields.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"

#include <QString>

namespace {

using namespace controls;

// The defaults are positions in the entry lists below, not values, so inserting or reordering
// entries changes what they select.
constexpr int kDefaultLeadIn = 0;
// "Pellor Vinyl".
constexpr int kDefaultControlType = 3;
// "-15".
constexpr int kDefaultPowerThreshold = 4;

// Each entry's text equals its position, which lets stateChanged() send the bare position as the
// lead-in.
std::string leadInEntries()
{
    return QString("%1,%2,%3,%4,%5,%6").arg("0", "1", "2", "3", "4", "5").toStdString();
}

std::string controlTypeEntries()
{
    return QString("%1,%2,%3,%4,%5").arg("Gen1", "Gen2", "Gen3", "Pellor Vinyl", "Pellor CD").toStdString();
}

// No "-30": the steps are 5 dB but between -35 and -25.
std::string powerThresholdEntries()
{
    // The uneven steps rule out computing the threshold from the position, so stateChanged()
    // parses the entry's text; entries must stay plain integers.
    return QString("%1,%2,%3,%4,%5,%6,%7,%8").arg("-40", "-35", "-25", "-20", "-15", "-10", "-5", "0").toStdString();
}

State list(int index, const std::string& entries)
{
    return StringListTranslator::createInitialState(index, index, entries);
}

} // namespace

ControlCalibrationControl::ControlCalibrationControl(PellorNode* parent, int index, EngineListener* listener,
                                                     StateMap* map)
    : PellorNode(parent, zem::Node::numeratedNodeName("CalibrationControl", unsigned(index)), map, listener)
    , m_index(index)
{
    if (listener != nullptr)
        listener->addObserver(this);
    _registerProperties();
}

ControlCalibrationControl::~ControlCalibrationControl()
{
    // The listener must not reach a node that is gone.
    if (EngineListener* listener = engineListener())
        listener->removeObserver(this);
}

std::vector<zem::refptr<ControlCalibrationControl>>
ControlCalibrationControl::createAll(PellorNode* preferences, EngineListener* listener, StateMap* map)
{
    std::vector<zem::refptr<ControlCalibrationControl>> nodes;
    // With the room reserved, emplace_back() does not reallocate between creating a node and
    // handing it to its refptr, so no raw pointer can be lost there.
    nodes.reserve(inputCount);
    for (int input = 0; input < inputCount; ++input) {
        nodes.emplace_back(new ControlCalibrationControl(preferences, input, listener, map));
        if (preferences != nullptr)
            preferences->addChildNode(nodes.back().get());
    }
    return nodes;
}

void ControlCalibrationControl::_registerProperties()
{
    m_leadIn = registerProperty("LeadIn", list(kDefaultLeadIn, leadInEntries()), kObserved, kUnforced, kListed);
    m_controlType =
        registerProperty("ControlType", list(kDefaultControlType, controlTypeEntries()), kObserved, kUnforced, kListed);
    m_powerThreshold = registerProperty("PowerThreashold(dB)", list(kDefaultPowerThreshold, powerThresholdEntries()),
                                        kObserved, kUnforced, kListed);
    m_velocity = registerProperty("Velocity", StringTranslator::createInitialState("", false), kNotObserved, kUnforced,
                                  kNotListed);
    m_position = registerProperty("Position", StringTranslator::createInitialState("", false), kNotObserved, kUnforced,
                                  kNotListed);
    m_errorIndex = registerProperty("ErrorIndex", StringTranslator::createInitialState("", false), kNotObserved,
                                    kUnforced, kNotListed);
}

// ---------------------------------------------------------------------------------------
// Settings to the engine

void ControlCalibrationControl::stateChanged(Property* property)
{
    if (property == nullptr)
        return;
    // The soft take-over display moves with every controller message and says nothing
    // new; the other flag changes send the setting again.
    const zem::refptr<Translator> translator(property->translator());
    if (auto* controller = dynamic_cast<ExternalControllerTranslator*>(translator.get());
        controller != nullptr && controller->lastChangeType() == PayloadFields::ShowSoftChanged)
        return;
    if (!enginePresent())
        return;
    // The refptr keeps the wrapper alive for as long as the raw master pointer taken from it is in
    // use.
    const zem::refptr<EngineWrapper> engine(engineWrapper());
    MasterSectionWrapper* master = engine ? engine->masterSection() : nullptr;
    auto* setting = dynamic_cast<StringListTranslator*>(translator.get());
    if (master == nullptr || setting == nullptr)
        return;
    // Control types go out counted from 1: the default position 3 is sent as 4. The default
    // threshold position 4 is sent as -15, the number in its text.
    if (property == m_controlType.get())
        master->setVinylGeneration(m_index, setting->currentIdx() + 1);
    else if (property == m_powerThreshold.get())
        master->setVinylThreshold(m_index, setting->string().toInt());
    else if (property == m_leadIn.get())
        master->setLeadIn(m_index, setting->currentIdx());
}

// ---------------------------------------------------------------------------------------
// Readouts

void ControlCalibrationControl::timecodeInfo(int input, double velocity, double position, double errorIndex)
{
    // The nodes made by createAll() share one listener, so each hears reports for the other inputs
    // too.
    if (input != m_index)
        return;
    // Small errors keep their first significant digits.
    const int errorDecimals = errorIndex < 0.001 ? 4 : errorIndex < 0.01 ? 3 : 2;
    // An error of 0.0004 shows as "0.0004", 0.004 as "0.004" and 0.25 as "0.25"; exactly 0.001
    // already gets three decimals, and negative values get four.
    _setReadout(m_errorIndex, errorIndex, errorDecimals);
    _setReadout(m_velocity, velocity, 3);
    _setReadout(m_position, position, 0);
}

void ControlCalibrationControl::_setReadout(const zem::refptr<Property>& property, double value, int decimals)
{
    // QString::number() uses the C locale, so the decimal separator is a point whatever the system
    // language.
    if (auto* readout = translatorOf<StringTranslator>(property))
        readout->setString(QString::number(value, 'f', decimals));
}
