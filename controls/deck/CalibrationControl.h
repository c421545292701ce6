#pragma once
// The calibration of one timecode control input.
#include "controls/base/PellorNode.h"
#include "engine/api/EngineObserver.h"
#include "foundation/base/refptr.h"

#include <vector>

/**
    The calibration of one control input (0 to 3) for the timecode control of decks, at
    "/Engine/Preferences/CalibrationControl<n>" (n = input + 1): the kind of control signal
    (ControlType), the power threshold ("PowerThreashold(dB)") and the lead-in (LeadIn),
    each sent to the engine's master section when it changes, and three readouts of the
    input's signal (Velocity, Position, ErrorIndex) that the engine reports while a deck
    on that input is under timecode control. A deck chooses its input with its
    TimecodeChannel; the engine applies an input's calibration to every deck on it.

    The three settings are listed, so the engine state file keeps them and the start-up
    notification round sends them; the readouts start empty on every run. A setting is
    sent again when a controller changes its editable, learned-expression or flashing
    flag, though not for the soft take-over display it switches on every move.

    Threads: stateChanged() runs on the thread that changed the property (the GUI thread,
    or the thread of the start-up round); the readouts arrive at the engine's idle tick.
    The node keeps nothing between calls but its index and its properties.
*/
class ControlCalibrationControl : public PellorNode, public EngineObserver
{
public:
    static constexpr int inputCount = 4;

    /** The node of input index (0 to 3) below parent (not added to it); registers its
        properties in map and joins listener. */
    ControlCalibrationControl(PellorNode* parent, int index, EngineListener* listener, StateMap* map);
    ~ControlCalibrationControl() override;

    /**
        The four nodes, inputs 0 to 3, as the engine root makes them at start-up: each
        below preferences (the node "/Engine/Preferences") and added to its child nodes,
        so their settings are saved with the engine state. The caller keeps them for as
        long as the engine can notify.
    */
    static std::vector<zem::refptr<ControlCalibrationControl>> createAll(PellorNode* preferences,
                                                                         EngineListener* listener, StateMap* map);

    /** The input index, 0 to 3. */
    int index() const { return m_index; }

    void stateChanged(Property* property) override;

    /** The readouts of input (the engine's channel argument) when it is this node's. */
    void timecodeInfo(int input, double velocity, double position, double errorIndex) override;

private:
    void _registerProperties();
    void _setReadout(const zem::refptr<Property>& property, double value, int decimals);

    const int m_index;

    // In registration order: they are let go of in reverse.
    zem::refptr<Property> m_leadIn;
    zem::refptr<Property> m_controlType;
    zem::refptr<Property> m_powerThreshold;
    zem::refptr<Property> m_velocity;
    zem::refptr<Property> m_position;
    zem::refptr<Property> m_errorIndex;
};
