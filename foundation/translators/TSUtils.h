#pragma once
#include "foundation/state/State.h"

#include <QString>

/**
    Builders of the change messages of a two-state value (types 1, 2 and 3).
*/
namespace TSUtils {

/** Type codes of the change messages. */
enum ChangeCode
{
    ToggleValue = 1013,
    ShowSoft = 1014,
    Flashing = 1015,
    ResetNonValueRelated = 1016,
    Editable = 1017,
    LearnedExpression = 1018
};

/** Byte size of the learned-expression message. */
constexpr int LearnedExpressionMessageSize = 64;

/** 1013: int32 change type, one byte with the low 8 bits of the source word,
    one byte with the state (6 bytes). */
State makeToggleValue(bool state, unsigned int source, int changeType);
/** 1014: the show-soft flag. */
State makeShowSoft(bool showSoft);
/** 1015: the flashing flag. */
State makeFlashing(bool flashing);
/** 1017: the editable flag. */
State makeEditable(bool editable);
/** 1018: the text's UTF-8 bytes and NUL, at most 64 bytes, the rest zero. */
State makeLearnedExpression(const QString& expression);

} // namespace TSUtils
