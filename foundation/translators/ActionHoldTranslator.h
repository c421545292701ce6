#pragma once
#include "foundation/translators/TwoStateTranslator.h"

/**
    A held action (type 2): on while its button is held, off when it is
    released. It behaves as a two-state value; its own type code lets views,
    controller assignments and filters tell it from a plain switch.
*/
class ActionHoldTranslator : public TwoStateTranslator
{
    Q_OBJECT

public:
    /** Exists for the QML type system only: a fatal misuse. */
    ActionHoldTranslator();
    /** The translator of property. */
    explicit ActionHoldTranslator(Property* property);
    ~ActionHoldTranslator() override;

    /** The two-state value of the same arguments with type code 2. */
    static State createInitialState(bool state, bool defaultState, const char* offText, const char* onText);

    /** "HoldAction". */
    const char* getType() const override;
};
