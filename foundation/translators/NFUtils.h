#pragma once
#include "foundation/translators/PayloadFields.h"
#include "foundation/state/State.h"

/**
    Builders of the change messages of a normalized-float value (type 0, and
    the bilinear type 10 that derives from it). Each message holds only the
    data of its change; the translator folds it into a copy of the value. The
    change-type codes and source words the messages carry are those of the
    controller header (PayloadFields).
*/
namespace NFUtils {

/** Type codes of the change messages. */
enum ChangeCode
{
    ChangeValue = 1001,
    ChangeDefaultValue = 1002,
    StoreValue = 1003,
    RestoreValue = 1004,
    Flashing = 1005,
    Editable = 1006,
    ShowSoft = 1007,
    SetMinMax = 1008,
    IncDecValue = 1009,
    ResetSoftTakeOver = 1010,
    ResetNonValueRelated = 1011
};

/** 1001: int32 change type, uint32 source word, float value (12 bytes). */
State makeChangeValue(float value, unsigned int source, int changeType);
/** 1002: the new normalized default. */
State makeChangeDefaultValue(float defaultValue);
/** 1003: the normalized value to store. */
State makeStoreValue(float value);
/** 1005: the flashing flag. */
State makeFlashing(bool flashing);
/** 1006: the editable flag. */
State makeEditable(bool editable);
/** 1007: the show-soft flag. */
State makeShowSoft(bool showSoft);
/** 1008: float minimum, float maximum (display units). */
State makeSetMinMax(float minimum, float maximum);
/** 1009: a signed delta in normalized units. */
State makeIncDecValue(float delta);

} // namespace NFUtils
