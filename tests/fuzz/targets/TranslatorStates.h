/*
 * Turns a type code into a ready-made State by asking that code's translator for its initial
 * value, and copies a State's bytes out again. translatorSeed joins the two: it takes the value
 * from initialStateFor, its bytes from payloadOf, and writes the code and length in front.
 * payloadOf drops the type, so a caller has to keep the code itself. kValueTypeCount is also the
 * modulus runTranslators applies to its first input byte, so the count and the codes handled here
 * must change together.
 */
#pragma once
// One well-formed value per translator type code: the starting points the
// fuzz targets send their change messages to and the seeds they begin from.
#include "controllers/assignments/AssignmentTranslator.h"
#include "controllers/assignments/KeyInputAssignmentTranslator.h"
#include "controllers/assignments/MIDIInputAssignmentTranslator.h"
#include "foundation/state/State.h"
#include "foundation/translators/ActionHoldTranslator.h"
#include "foundation/translators/ActionTriggerTranslator.h"
#include "foundation/translators/BiLinearTranslator.h"
#include "foundation/translators/BufferTranslator.h"
#include "foundation/translators/ByteArrayTranslator.h"
#include "foundation/translators/ChildListTranslator.h"
#include "foundation/translators/DeltaActionTranslator.h"
#include "foundation/translators/DoubleTranslator.h"
#include "foundation/translators/IntegerTranslator.h"
#include "foundation/translators/MeterTranslator.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/PingTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TimeCodeLengthTranslator.h"
#include "foundation/translators/TimeCodeTranslator.h"
#include "foundation/translators/TimeTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"
#include "foundation/translators/WzParamTranslator.h"

#include <QByteArray>
#include <QStringList>

namespace fuzztargets {

/** The number of value type codes (0 to 23). */
constexpr int kValueTypeCount = 24;

/** A well-formed value of type code (0 to 23). */
inline State initialStateFor(int code)
{
    // Each case number has to match the type code of the State its translator returns:
    // translatorSeed writes the number it was given in front of the payload, not the State's own
    // type.
    switch (code) {
    case 0: return NormalizedFloatTranslator::createInitialState(0.5f, 0.25f, 0.0f, 1.0f, 0.01f, "%.2f", 0);
    case 1: return TwoStateTranslator::createInitialState(true, false, "OFF", "ON");
    case 2: return ActionHoldTranslator::createInitialState(false, false, "UP", "DOWN");
    case 3: return ActionTriggerTranslator::createInitialState(false, false, "IDLE", "GO");
    case 4: return StringListTranslator::createInitialState(1, 0, QStringList {"A", "Bb", "C#"});
    case 5: return ChildListTranslator::createInitialState(QStringList {"Deck1", "Volume"});
    case 6: return DeltaActionTranslator::createInitialState();
    case 7: return StringTranslator::createInitialState("Zorvane", false);
    case 8: return PingTranslator::createInitialState();
    case 9: return IntegerTranslator::createInitialState(5, -8, 8);
    case 10: return BiLinearTranslator::createInitialState(0.5f, 0.5f, -12.0f, 0.0f, 12.0f, 0.1f, "%.1f dB");
    case 11: return TimeTranslator::createInitialState(true);
    case 12: return MeterTranslator::createInitialState();
    case 13: return DoubleTranslator::createInitialState(128.25);
    case 14: return ByteArrayTranslator::createInitialState();
    case 15: return AssignmentTranslator::createInitialState(0);
    case 16: return MIDIInputAssignmentTranslator::createInitialState();
    case 18: return KeyInputAssignmentTranslator::createInitialState();
    case 20: return TimeCodeTranslator::createInitialState(4, 3, 120);
    case 21: return TimeCodeLengthTranslator::createInitialState(1, 2, 60);
    case 22: return BufferTranslator::createInitialState(2, "wave", 4);
    case 23: return WzParamTranslator::createInitialState(0.75f);
    default: {
        // The other assignment records: zero bytes of a plausible size.
        const QByteArray zeros(96, '\0');
        // Codes 17 and 19 end up here, as would a number outside 0 to 23, since nothing rejects
        // it. The seed for 17 therefore starts with the bytes 17, 96, 0 and goes on with the 96
        // zeros.
        return State(code, zeros.size(), zeros.constData());
    }
    }
}

/** The payload bytes of a State. */
inline QByteArray payloadOf(const State& state)
{
    // Passing the size keeps zero bytes inside the payload, where reading up to a terminator would
    // cut it short. The array holds its own copy, so it may outlive the State.
    return QByteArray(state.data(), state.size());
}

} // namespace fuzztargets
