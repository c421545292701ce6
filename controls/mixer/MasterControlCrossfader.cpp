// The master section's crossfader (position, curve, styles and their variants, sides,
// side swap, transforms, pre-fade listening) and the decks' timecode-channel hand-over.
#include "controls/base/ControlStates.h"
#include "controls/mixer/MasterControl.h"

#include "engine/api/MasterSectionWrapper.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"

#include <QString>

#include <string>

namespace {

using namespace controls;

// The pre-fade-listening button may be switched on only with the fader this near an end.
constexpr float kPflLowEnd = 0.02f;
constexpr float kPflHighEnd = 0.98f;

// The selector's entries, in its own order: it does not list the styles as they are
// numbered inside.
constexpr int kSelectStandard = 0;
// The entry numbers and the CrossfaderStyle values differ, so neither can be cast to the other.
// Cut, for example, is entry 3 here but style 1 inside; _setCurrentCrossfaderAlgorithm()
// translates one way and _styleSelectChanged() the other.
constexpr int kSelectFilter = 1;
constexpr int kSelectDuck = 2;
constexpr int kSelectCut = 3;
constexpr int kSelectMorph = 4;

// The engine's crossfader algorithms the styles choose from.
constexpr int kAlgorithmStandard = 0;
constexpr int kAlgorithmHighLow = 1;
constexpr int kAlgorithmMid = 2;
constexpr int kAlgorithmMorphStrong = 3;
constexpr int kAlgorithmMorphGentle = 4;
constexpr int kAlgorithmBeatCut = 5; // cut patterns 0 to 2 are 5 to 7
constexpr int kCutPatterns = 3;
constexpr int kAlgorithmDuck = 8;
constexpr int kAlgorithmMultiDuck = 9;
// Lies outside the algorithm numbers 0 to 9 and means that nothing is sent to the engine.
constexpr int kNoAlgorithm = -1;

// The start value is normalised, independent of maximum: 0.5 with a maximum of 100 is the middle
// of the range, not half a percent.
State crossfaderPercent(float value, float maximum, const char* format)
{
    return NormalizedFloatTranslator::createInitialState(value, value, 0.0f, maximum, -1.0f, format,
                                                         NormalizedFloatTranslator::Linear, 0);
}

// The entries come as one string with commas between them, and index counts them from 0.
State crossfaderList(int index, const QString& entries)
{
    return StringListTranslator::createInitialState(index, index, entries.toStdString());
}

// Deck indexes count from 0 and property names from 1: deck 0 with "Left" gives
// "Deck1CrossfaderLeft".
std::string crossfaderSideName(int deck, const char* side)
{
    return "Deck" + std::to_string(deck + 1) + "Crossfader" + side;
}

// Builds the path of a property that belongs to the deck's own node, with the same shift by one:
// deck 2 with "TimecodeChannel" gives "/Engine/Deck3/Deck/TimecodeChannel".
std::string crossfaderDeckPropertyPath(int deck, const char* name)
{
    return "/Engine/Deck" + std::to_string(deck + 1) + "/Deck/" + name;
}

/** Whether the fader stands near enough to an end to allow pre-fade listening. */
bool crossfaderPflAllowedAt(float position)
{
    // Both comparisons are strict, so a fader at exactly 0.02 or 0.98 does not count as near an
    // end. _crossFaderPflChanged() tests the exact opposite range; change both together.
    return position < kPflLowEnd || position > kPflHighEnd;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Registration

void MasterControl::_registerCrossfaderProperties()
{
    m_crossfader =
        registerProperty("Crossfader", crossfaderPercent(0.5f, 100.0f, "%.2f %%"), kObserved, kForced, kListed);
    m_crossfaderTransformLeft =
        registerProperty("CrossfaderTransformLeft", holdAction("Off", "On"), kObserved, kForced, kNotListed);
    m_crossfaderTransformRight =
        registerProperty("CrossfaderTransformRight", holdAction("Off", "On"), kObserved, kForced, kNotListed);
    m_crossfaderInverted =
        registerProperty("CrossfaderInverted", trigger("Idle", "Action"), kObserved, kForced, kListed);
    m_crossFaderPfl = registerProperty("CrossFaderPFL", twoState(false, "Off", "On"), kObserved, kForced, kListed);
    // A single percent sign, as the skins have always shown it.
    m_crossfaderCurve =
        registerProperty("CrossfaderCurve", crossfaderPercent(0.5f, 100.0f, "%.0f %"), kObserved, kUnforced, kListed);
    // The entries must stay in the order of the kSelect constants, since _styleSelectChanged()
    // tells them apart by position alone.
    m_crossfaderStyleSelect =
        registerProperty("CrossfaderStyleSelect",
                         crossfaderList(0, QString("%1,%2,%3,%4,%5").arg("Standard", "Filter", "Duck", "Cut", "Morph")),
                         kObserved, kForced, kNotListed);
    m_crossfaderStyleFreq =
        registerProperty("CrossfaderStyleFreq", twoState(false, "Off", "On"), kObserved, kForced, kListed);
    m_crossfaderStyleDuck =
        registerProperty("CrossfaderStyleDuck", twoState(false, "Off", "On"), kObserved, kForced, kListed);
    m_crossfaderStyleCut =
        registerProperty("CrossfaderStyleCut", twoState(false, "Off", "On"), kObserved, kForced, kListed);
    m_crossfaderStyleMorph =
        registerProperty("CrossfaderStyleMorph", twoState(false, "Off", "On"), kObserved, kForced, kListed);
    m_crossfaderMorphType =
        registerProperty("CrossfaderMorphType", crossfaderList(0, QString("%1,%2").arg("Strong", "Gentle")), kObserved,
                         kUnforced, kListed);
    // Starts on entry 1, "Band-Duck", which _setCurrentCrossfaderAlgorithm() turns into the plain
    // duck algorithm.
    m_crossfaderDuckType =
        registerProperty("CrossfaderDuckType", crossfaderList(1, QString("%1,%2").arg("Standard", "Band-Duck")),
                         kObserved, kUnforced, kListed);
    // The entry index is added to kAlgorithmBeatCut, so the order here must match the engine's cut
    // patterns, and a new entry also needs a larger kCutPatterns.
    m_crossfaderCutType = registerProperty(
        "CrossfaderCutType", crossfaderList(0, QString("%1,%2,%3").arg("1/8 - 1/8", "1/16 - 3/16", "1/16 - 1/16")),
        kObserved, kUnforced, kListed);
    m_crossfaderFilterType =
        registerProperty("CrossfaderFilterType", crossfaderList(0, QString("%1,%2").arg("Low-High", "Mid")), kObserved,
                         kUnforced, kListed);
    m_crossfaderStyleInverted =
        registerProperty("CrossfaderStyleInverted", twoState(false, "Off", "On"), kObserved, kUnforced, kListed);
    // Serves as the memory for pre-fade listening: _crossFaderPflChanged() stores the fader
    // position here when the button goes on and reads it back when it goes off.
    m_crossfaderMasterValue = registerProperty("CrossfaderMasterValue", crossfaderPercent(0.5f, 1.0f, "%.2f %%"),
                                               kNotObserved, kForced, kNotListed);
}

// Called once per deck by the constructor. The two sides are this node's own properties; the four
// that follow belong to the deck and are looked up by path.
void MasterControl::_registerDeckCrossfaderProperties(int deck)
{
    const size_t d = size_t(deck);
    // Decks 1 and 2 start on the left side, 3 and 4 on the right.
    const bool left = deck < 2;
    m_deckCrossfaderLeft[d] = registerProperty(crossfaderSideName(deck, "Left"), twoState(left, "Inactive", "Active"),
                                               kObserved, kUnforced, kListed);
    m_deckCrossfaderRight[d] = registerProperty(crossfaderSideName(deck, "Right"),
                                                twoState(!left, "Inactive", "Active"), kObserved, kUnforced, kListed);

    // Without a map the deck's own four properties stay null, while both sides are already
    // registered.
    StateMap* map = stateMap();
    if (map == nullptr)
        return;
    // The timecode channel is read when a deck claims its channel; its own changes need
    // nothing here.
    m_timecodeChannel[d] = map->getProperty(crossfaderDeckPropertyPath(deck, "TimecodeChannel").c_str());
    m_timecodeChannel[d]->addObserver(this);
    m_deckOwnsTimeCodeChannel[d] =
        map->getProperty(crossfaderDeckPropertyPath(deck, "DeckOwnsTimeCodeChannel").c_str());
    m_deckOwnsTimeCodeChannel[d]->addObserver(this);
    // These two are not observed, as no crossfader branch reacts to them; the hand-over only
    // switches StealExternalControl on.
    m_externalControl[d] = map->getProperty(crossfaderDeckPropertyPath(deck, "ExternalControl").c_str());
    m_stealExternalControl[d] = map->getProperty(crossfaderDeckPropertyPath(deck, "StealExternalControl").c_str());
}

// ---------------------------------------------------------------------------------------
// Changes

bool MasterControl::_crossfaderBranch(Property* property)
{
    // Returns true once the property is recognised, even if a missing engine or translator kept
    // its handler from doing anything, so stateChanged() stops there. False lets the next feature
    // branch try.
    if (property == m_crossfader.get())
        _crossfaderChanged();
    else if (property == m_crossfaderCurve.get())
        _crossfaderCurveChanged();
    else if (property == m_crossfaderStyleInverted.get()) {
        if (MasterSectionWrapper* master = _masterSection())
            master->setCrossfaderAlgorithmInverted(isOn(m_crossfaderStyleInverted));
    } else if (property == m_crossfaderTransformLeft.get() || property == m_crossfaderTransformRight.get()) {
        MasterSectionWrapper* master = _masterSection();
        if (master == nullptr)
            return true;
        // The side is named only when a transform starts; the stop call carries none, whichever of
        // the two buttons was let go.
        if (isOn(property))
            master->startCrossfaderTransform(property == m_crossfaderTransformLeft.get());
        else
            master->stopCrossfaderTransform();
    } else if (property == m_crossfaderInverted.get()) {
        // Only the trigger's "Action" state swaps. Reacting to its return to "Idle" as well would
        // swap the sides straight back.
        if (isOn(m_crossfaderInverted))
            _swapSides();
    } else if (property == m_crossFaderPfl.get())
        _crossFaderPflChanged();
    else if (property == m_crossfaderStyleFreq.get() || property == m_crossfaderStyleDuck.get()
             || property == m_crossfaderStyleCut.get() || property == m_crossfaderStyleMorph.get())
        _styleButtonChanged(property);
    else if (property == m_crossfaderStyleSelect.get())
        _styleSelectChanged();
    else if (property == m_crossfaderMorphType.get() || property == m_crossfaderDuckType.get()
             || property == m_crossfaderCutType.get() || property == m_crossfaderFilterType.get()) {
        auto* list = dynamic_cast<StringListTranslator*>(property->translator());
        if (list == nullptr)
            return true;
        // The variant is remembered even while its style is not active. Changing the cut type
        // during the filter style, for example, only stores the index and sends the filter's
        // algorithm again; the new pattern is used once Cut is chosen.
        const int index = list->currentIdx();
        if (property == m_crossfaderMorphType.get())
            m_morphType = index;
        else if (property == m_crossfaderDuckType.get())
            m_duckType = index;
        else if (property == m_crossfaderCutType.get())
            m_cutType = index;
        else
            m_filterType = index;
        _setCurrentCrossfaderAlgorithm();
    } else
        return _deckCrossfaderBranch(property);
    return true;
}

// Finds the deck by comparing the property with each deck's own ones. The timecode channel is
// missing on purpose: its change ends in false here, since it is only read when a deck claims it.
bool MasterControl::_deckCrossfaderBranch(Property* property)
{
    for (int deck = 0; deck < 4; ++deck) {
        const size_t d = size_t(deck);
        if (property == m_deckCrossfaderLeft[d].get())
            _sideChanged(deck, true);
        else if (property == m_deckCrossfaderRight[d].get())
            _sideChanged(deck, false);
        else if (property == m_deckOwnsTimeCodeChannel[d].get())
            _deckOwnsTimecodeChannel(deck);
        else
            continue;
        return true;
    }
    return false;
}

// Sends the position to the engine and then decides whether the pre-fade-listening button may be
// used at this position.
void MasterControl::_crossfaderChanged()
{
    auto* fader = translatorOf<NormalizedFloatTranslator>(m_crossfader);
    MasterSectionWrapper* master = _masterSection();
    if (fader == nullptr || master == nullptr)
        return;
    const float position = fader->value();
    master->crossFade(double(position));
    // While pre-fade listening is on the button is left as it is, so that it can be switched off
    // again wherever the preview has moved the fader.
    if (isOn(m_crossFaderPfl))
        return;
    auto* pfl = translatorOf<TwoStateTranslator>(m_crossFaderPfl);
    if (pfl == nullptr)
        return;
    const bool allowed = crossfaderPflAllowedAt(position);
    if (pfl->editable() != allowed)
        pfl->setEditable(allowed);
}

void MasterControl::_crossfaderCurveChanged()
{
    auto* curve = translatorOf<NormalizedFloatTranslator>(m_crossfaderCurve);
    MasterSectionWrapper* master = _masterSection();
    if (curve == nullptr || master == nullptr)
        return;
    master->setCrossFaderCurve(double(curve->value()));
    // The engine shapes the fader's gains when the position arrives.
    if (auto* fader = translatorOf<NormalizedFloatTranslator>(m_crossfader))
        master->crossFade(double(fader->value()));
}

// Switching on stores the fader position as the master position and locks the curve; switching off
// moves the fader back. With the button switched on at 0.01 and the fader then moved to 0.6,
// switching off returns the fader to 0.01.
void MasterControl::_crossFaderPflChanged()
{
    auto* pfl = translatorOf<TwoStateTranslator>(m_crossFaderPfl);
    auto* fader = translatorOf<NormalizedFloatTranslator>(m_crossfader);
    MasterSectionWrapper* master = _masterSection();
    if (pfl == nullptr || master == nullptr)
        return;
    const bool on = pfl->state();
    master->setCrossFaderPFL(on);
    // Read before anything moves the fader: when switching off, this is the previewed position,
    // which the last check below still needs after the fader has jumped back.
    const float position = fader != nullptr ? fader->value() : 0.5f;
    // A repeated notification of the same state ends here. Passing it on while the button is on
    // would overwrite the stored master position with the previewed one.
    if (on == m_crossfaderPflOn)
        return;
    m_crossfaderPflOn = on;

    if (auto* curve = translatorOf<NormalizedFloatTranslator>(m_crossfaderCurve))
        curve->setEditable(!on);
    auto* masterValue = translatorOf<NormalizedFloatTranslator>(m_crossfaderMasterValue);
    if (on) {
        // The master mix stays where the fader stood; the fader now only previews.
        if (masterValue != nullptr)
            masterValue->setValue(position, 0, 0);
        return;
    }
    // Back to the master position: its own handler sends it and judges the button there.
    if (fader != nullptr && masterValue != nullptr)
        fader->setValue(masterValue->value(), 0, 0);
    // Previewed away from the ends: the button waits until the fader moves again.
    if (position >= kPflLowEnd && position <= kPflHighEnd)
        pfl->setEditable(false);
}

// Handles one side button of one deck. Switching a side on switches the other off, and that write
// comes back here nested to tell the engine. The nested call carries "off", which touches no other
// side, so the recursion ends after one step. Both sides may be off.
void MasterControl::_sideChanged(int deck, bool left)
{
    const size_t d = size_t(deck);
    const zem::refptr<Property>& side = left ? m_deckCrossfaderLeft[d] : m_deckCrossfaderRight[d];
    const zem::refptr<Property>& otherSide = left ? m_deckCrossfaderRight[d] : m_deckCrossfaderLeft[d];
    auto* translator = translatorOf<TwoStateTranslator>(side);
    MasterSectionWrapper* master = _masterSection();
    if (translator == nullptr || master == nullptr)
        return;
    const bool on = translator->state();
    if (left)
        master->setCrossfaderInputLeft(EDeck(deck), on);
    else
        master->setCrossfaderInputRight(EDeck(deck), on);
    // A deck is on one side at most: its other side's handler takes it off there.
    if (on) {
        if (auto* other = translatorOf<TwoStateTranslator>(otherSide))
            other->toggle(false);
    }
}

// Gives each deck the side it was not on; a deck on neither side stays on neither. The writes go
// through the properties, so _sideChanged() passes them to the engine.
void MasterControl::_swapSides()
{
    // Read every side first: each write below moves the other side of its deck.
    std::array<bool, 4> wasLeft {};
    std::array<bool, 4> wasRight {};
    for (size_t d = 0; d < 4; ++d) {
        wasRight[d] = isOn(m_deckCrossfaderRight[d]);
        wasLeft[d] = isOn(m_deckCrossfaderLeft[d]);
    }
    // For a deck that was on the right, switching the left on already takes it off the right
    // through _sideChanged(), and the second write only confirms that. Reading the right side at
    // this point instead of using the saved values would lose where the deck had been.
    for (size_t d = 0; d < 4; ++d) {
        if (auto* left = translatorOf<TwoStateTranslator>(m_deckCrossfaderLeft[d]))
            left->toggle(wasRight[d]);
        if (auto* right = translatorOf<TwoStateTranslator>(m_deckCrossfaderRight[d]))
            right->toggle(wasLeft[d]);
    }
    // Only the property is written; its branch in _crossfaderBranch() sends the new inversion to
    // the engine.
    if (auto* inverted = translatorOf<TwoStateTranslator>(m_crossfaderStyleInverted))
        inverted->toggle(!inverted->state());
}

// Switching a button on makes its style the active one, and switching the active style's button
// off returns to the standard style. A button going off whose style is not active changes nothing,
// which is how the nested calls from the loop at the end stop.
void MasterControl::_styleButtonChanged(Property* button)
{
    int style = StyleStandard;
    if (button == m_crossfaderStyleFreq.get())
        style = StyleFreq;
    else if (button == m_crossfaderStyleDuck.get())
        style = StyleDuck;
    else if (button == m_crossfaderStyleCut.get())
        style = StyleCut;
    else
        style = StyleMorph;

    if (isOn(button))
        m_crossfaderStyle = style;
    else if (m_crossfaderStyle == style)
        m_crossfaderStyle = int(StyleStandard);
    else
        return;
    // The new style must be recorded before the other buttons go off. When Duck replaces Cut,
    // Cut's nested "off" finds Duck active and returns; with Cut still recorded, it would reset
    // the style to standard.
    _setCurrentCrossfaderAlgorithm();

    // One style at a time: the others' handlers find their style inactive.
    for (const zem::refptr<Property>* other :
         {&m_crossfaderStyleFreq, &m_crossfaderStyleDuck, &m_crossfaderStyleCut, &m_crossfaderStyleMorph}) {
        if (other->get() == button)
            continue;
        if (auto* translator = translatorOf<TwoStateTranslator>(*other))
            translator->toggle(false);
    }
}

// Turns a choice in the selector into a press of the matching style button and leaves the style,
// the algorithm and the other buttons to _styleButtonChanged().
void MasterControl::_styleSelectChanged()
{
    // Tested before the start-up guard, so that a selector move made by the control itself does
    // not use up that guard.
    if (m_settingStyleSelect)
        return;
    if (m_ignoreNextStyleSelect) {
        m_ignoreNextStyleSelect = false;
        return;
    }
    auto* select = translatorOf<StringListTranslator>(m_crossfaderStyleSelect);
    if (select == nullptr)
        return;
    const float choice = select->unnormalized();
    const int active = m_crossfaderStyle;
    const zem::refptr<Property>* button = nullptr;
    // The limits lie 0.1 below the whole numbers, so an entry that arrives slightly low through
    // float rounding is still recognised: 1.9999 counts as 2, Duck.
    if (choice < 0.9f) {
        if (active == StyleStandard)
            return;
        // The active style's button, switched off, returns the fader to the standard style.
        for (const zem::refptr<Property>* style :
             {&m_crossfaderStyleFreq, &m_crossfaderStyleDuck, &m_crossfaderStyleCut, &m_crossfaderStyleMorph}) {
            if (auto* translator = translatorOf<TwoStateTranslator>(*style))
                translator->toggle(false);
        }
        return;
    }
    if (choice < 1.9f) {
        // Choosing the style that is already active does nothing, here and in the branches below.
        if (active == StyleFreq)
            return;
        button = &m_crossfaderStyleFreq;
    } else if (choice < 2.9f) {
        if (active == StyleDuck)
            return;
        button = &m_crossfaderStyleDuck;
    } else if (choice < 3.9f) {
        if (active == StyleCut)
            return;
        button = &m_crossfaderStyleCut;
    } else {
        if (active == StyleMorph)
            return;
        button = &m_crossfaderStyleMorph;
    }
    if (auto* translator = translatorOf<TwoStateTranslator>(*button))
        translator->toggle(true);
}

// Sends the algorithm for the active style and its stored variant, then brings the curve's lock
// and the selector into line. It runs after a change of style and after a change of any variant.
void MasterControl::_setCurrentCrossfaderAlgorithm()
{
    const int style = m_crossfaderStyle;
    int algorithm = kNoAlgorithm;
    int selected = kSelectStandard;
    switch (style) {
    case StyleFreq:
        algorithm = m_filterType == 0 ? kAlgorithmHighLow : kAlgorithmMid;
        selected = kSelectFilter;
        break;
    case StyleDuck:
        // The variant named "Standard" is the multi-band duck; "Band-Duck", the default,
        // is the plain duck.
        algorithm = m_duckType == 0 ? kAlgorithmMultiDuck : kAlgorithmDuck;
        selected = kSelectDuck;
        break;
    case StyleCut: {
        // Pattern 2, for example, gives algorithm 7. An index outside 0 to 2 leaves kNoAlgorithm
        // in place: the engine is sent nothing, though the selector still moves to Cut.
        const int pattern = m_cutType;
        if (pattern >= 0 && pattern < kCutPatterns)
            algorithm = kAlgorithmBeatCut + pattern;
        selected = kSelectCut;
        break;
    }
    case StyleMorph:
        algorithm = m_morphType == 0 ? kAlgorithmMorphStrong : kAlgorithmMorphGentle;
        selected = kSelectMorph;
        break;
    default: algorithm = kAlgorithmStandard; break;
    }
    if (algorithm != kNoAlgorithm) {
        if (MasterSectionWrapper* master = _masterSection())
            master->setCrossfaderAlgorithm(algorithm);
    }
    // The curve shapes the standard law only.
    if (auto* curve = translatorOf<NormalizedFloatTranslator>(m_crossfaderCurve))
        curve->setEditable(style == StyleStandard);
    if (auto* select = translatorOf<StringListTranslator>(m_crossfaderStyleSelect)) {
        // The guard works because the selector's notification arrives nested, before
        // setCurrentIdx() returns; lowered any earlier, it would let the control's own move pass
        // for a user's choice.
        m_settingStyleSelect = true;
        select->setCurrentIdx(selected);
        m_settingStyleSelect = false;
    }
}

// Runs when a deck's ownership switch changes, and acts only when it goes on. If deck 0 claims
// channel index 1 while deck 2 is also on index 1 and deck 1 on index 0, only deck 2 has its
// StealExternalControl switched on.
void MasterControl::_deckOwnsTimecodeChannel(int deck)
{
    if (!isOn(m_deckOwnsTimeCodeChannel[size_t(deck)]))
        return;
    auto* claimed = translatorOf<StringListTranslator>(m_timecodeChannel[size_t(deck)]);
    if (claimed == nullptr)
        return;
    const int channel = claimed->currentIdx();
    // Every other deck on the claimed channel gives it up.
    for (int other = 0; other < 4; ++other) {
        if (other == deck)
            continue;
        // A deck whose channel list cannot be read is passed over, and the remaining decks are
        // still checked.
        auto* otherChannel = translatorOf<StringListTranslator>(m_timecodeChannel[size_t(other)]);
        if (otherChannel == nullptr || otherChannel->currentIdx() != channel)
            continue;
        if (auto* steal = translatorOf<TwoStateTranslator>(m_stealExternalControl[size_t(other)]))
            steal->toggle(true);
    }
}
