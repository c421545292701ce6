/*
 * Maps the type code of a value to the class that knows it. Separate switches do this for creating
 * a translator, building a starting value, checking a payload's layout and cleaning a stored
 * value; a new type has to be entered in each one that concerns it. Codes 15 to 19 belong to the
 * controller layer, which plugs in function pointers at run time, and these must be in place
 * before such values are created or checked. Until then creation gives null and the layout check
 * refuses the value.
 */
#include "foundation/translators/TranslatorFactory.h"

#include "foundation/state/Property.h"
#include "foundation/translators/Translator.h"
#include "foundation/base/FoundationLog.h"

#include "foundation/translators/ActionHoldTranslator.h"
#include "foundation/translators/ActionTriggerTranslator.h"
#include "foundation/translators/ChildListTranslator.h"
#include "foundation/translators/NormalizedFloatTranslator.h"
#include "foundation/translators/TwoStateTranslator.h"

#include "foundation/translators/BiLinearTranslator.h"
#include "foundation/translators/BufferTranslator.h"
#include "foundation/translators/ByteArrayTranslator.h"
#include "foundation/translators/DeltaActionTranslator.h"
#include "foundation/translators/DoubleTranslator.h"
#include "foundation/translators/IntegerTranslator.h"
#include "foundation/translators/MeterTranslator.h"
#include "foundation/translators/PingTranslator.h"
#include "foundation/translators/StringListTranslator.h"
#include "foundation/translators/StringTranslator.h"
#include "foundation/translators/TimeCodeLengthTranslator.h"
#include "foundation/translators/TimeCodeTranslator.h"
#include "foundation/translators/TimeTranslator.h"
#include "foundation/translators/WzParamTranslator.h"

#include <QtDebug>

#include <atomic>

namespace {

// Creators of the base-table classes that live in the controller layer.
std::atomic<TranslatorFactory::Creator> g_assignmentCreator {nullptr};     // 15
std::atomic<TranslatorFactory::Creator> g_assignmentInfoCreator {nullptr}; // 19

// Only 15 and 19 have a creator slot; 16 to 18 get null here although they do have a layout slot
// below.
std::atomic<TranslatorFactory::Creator>* laterClassSlot(int typeCode)
{
    switch (typeCode) {
    case 15: return &g_assignmentCreator;
    case 19: return &g_assignmentInfoCreator;
    default: return nullptr;
    }
}

// Layout checks of the controller layer's record types.
constexpr int FirstLaterRecordType = 15;
constexpr int LastLaterRecordType = 19;
std::atomic<TranslatorFactory::LayoutCheck> g_laterLayoutChecks[LastLaterRecordType - FirstLaterRecordType + 1] = {};

// The range test comes first because the code becomes an array index: 17 gives 17 - 15 = 2, while
// 14 would give -1.
std::atomic<TranslatorFactory::LayoutCheck>* laterLayoutSlot(int typeCode)
{
    if (typeCode < FirstLaterRecordType || typeCode > LastLaterRecordType)
        return nullptr;
    return &g_laterLayoutChecks[typeCode - FirstLaterRecordType];
}

/** Stores function in slot; a missing slot (a code the hook does not serve) is
    refused with one line naming the caller. */
template <typename Function>
bool install(std::atomic<Function>* slot, Function function, const char* caller, const char* refusal, int typeCode)
{
    if (slot == nullptr) {
        qCWarning(lcFoundation) << caller << refusal << typeCode;
        return false;
    }
    // The newest function wins; storing null takes the entry out of use again, and the readers
    // below test for that.
    slot->store(function);
    return true;
}

} // namespace

TranslatorFactory::TranslatorFactory() = default;

TranslatorFactory::~TranslatorFactory() = default;

bool TranslatorFactory::setLaterClassCreator(int typeCode, Creator creator)
{
    return install(laterClassSlot(typeCode), creator, Q_FUNC_INFO, "No later class belongs to type code", typeCode);
}

bool TranslatorFactory::setLaterLayoutCheck(int typeCode, LayoutCheck check)
{
    return install(laterLayoutSlot(typeCode), check, Q_FUNC_INFO, "No later record type has type code", typeCode);
}

Translator* TranslatorFactory::createLaterClass(int typeCode, Property* property)
{
    std::atomic<Creator>* slot = laterClassSlot(typeCode);
    // Loaded once into a local, so the null test and the call below use the same pointer even if
    // another thread installs a new one in between.
    const Creator creator = slot != nullptr ? slot->load() : nullptr;
    return creator != nullptr ? creator(property) : nullptr;
}

// The value's type at this moment picks the class, and the object keeps that class if the property
// later gets a value of another type. The result is a raw pointer that nothing here holds, so the
// caller must take it over. Null means no property, a code without a class here, or a controller
// class whose creator gave nothing or is not installed.
Translator* TranslatorFactory::createTranslator(Property* property)
{
    if (property == nullptr)
        return nullptr;
    const int typeCode = property->state().type();
    switch (typeCode) {
    // One line per class:  case <code>: return new <Class>(property);
    // 0 NormalizedFloatTranslator   1 TwoStateTranslator      2 ActionHoldTranslator
    // 3 ActionTriggerTranslator     4 StringListTranslator    5 ChildListTranslator
    // 6 DeltaActionTranslator       7 StringTranslator        8 PingTranslator
    // 9 IntegerTranslator          10 BiLinearTranslator     11 TimeTranslator
    // 12 MeterTranslator           13 DoubleTranslator       14 ByteArrayTranslator
    // 20 TimeCodeTranslator        21 TimeCodeLengthTranslator
    // 22 BufferTranslator          23 WzParamTranslator
    case 0: return new NormalizedFloatTranslator(property);
    case 1: return new TwoStateTranslator(property);
    case 2: return new ActionHoldTranslator(property);
    case 3: return new ActionTriggerTranslator(property);
    case 4: return new StringListTranslator(property);
    case 5: return new ChildListTranslator(property);
    case 6: return new DeltaActionTranslator(property);
    case 7: return new StringTranslator(property);
    case 8: return new PingTranslator(property);
    case 9: return new IntegerTranslator(property);
    case 10: return new BiLinearTranslator(property);
    case 11: return new TimeTranslator(property);
    case 12: return new MeterTranslator(property);
    case 13: return new DoubleTranslator(property);
    case 14: return new ByteArrayTranslator(property);
    case 20: return new TimeCodeTranslator(property);
    case 21: return new TimeCodeLengthTranslator(property);
    case 22: return new BufferTranslator(property);
    case 23: return new WzParamTranslator(property);
    case 15: // AssignmentTranslator with record size 0, from the controller layer
    case 19: // AssignmentInfoTranslator, from the controller layer
        return createLaterClass(typeCode, property);
    // 16, 17, 18: only the application's factory makes these.
    default: return nullptr;
    }
}

// Only types 1, 4, 7 and 9 have a starting value here. Others, such as 11 and 20, give the unset
// State even though their classes can build values of their own, so callers must be ready for it.
State TranslatorFactory::createInitialState(int typeCode)
{
    switch (typeCode) {
    // 1: TwoStateTranslator::createInitialState(true, true, "OFF", "ON")
    // 4: StringListTranslator::createInitialState(0, 0, QStringList())
    // 7: StringTranslator::createInitialState(QString(), false)
    // 9: IntegerTranslator::createInitialState(0, -2147483648, 2147483647)
    case 1: return TwoStateTranslator::createInitialState(true, true, "OFF", "ON");
    case 4: return StringListTranslator::createInitialState(0, 0, QStringList());
    case 7: return StringTranslator::createInitialState(std::string(), false);
    // Written as a subtraction because 2147483648 does not fit an int; this way the lowest int is
    // computed in int throughout.
    case 9: return IntegerTranslator::createInitialState(0, -2147483647 - 1, 2147483647);
    default: return State();
    }
}

// The answer is null for a readable value and otherwise a text with the reason. The type code is
// looked at first, so each class is asked only about values carrying its own code; a change
// message such as 1030 falls to the default and is refused.
const char* TranslatorFactory::layoutProblem(const State& state)
{
    switch (state.type()) {
    case 0: return NormalizedFloatTranslator::layoutProblem(state);
    case 1: return TwoStateTranslator::layoutProblem(state);
    case 2: return ActionHoldTranslator::layoutProblem(state);
    case 3: return ActionTriggerTranslator::layoutProblem(state);
    case 4: return StringListTranslator::layoutProblem(state);
    case 5: return ChildListTranslator::layoutProblem(state);
    case 6: return DeltaActionTranslator::layoutProblem(state);
    case 7: return StringTranslator::layoutProblem(state);
    case 8: return PingTranslator::layoutProblem(state);
    case 9: return IntegerTranslator::layoutProblem(state);
    case 10: return BiLinearTranslator::layoutProblem(state);
    case 11: return TimeTranslator::layoutProblem(state);
    case 12: return MeterTranslator::layoutProblem(state);
    case 13: return DoubleTranslator::layoutProblem(state);
    case 14: return ByteArrayTranslator::layoutProblem(state);
    case 20: return TimeCodeTranslator::layoutProblem(state);
    // Finds the static check inherited from TimeCodeTranslator, as both types share one payload.
    case 21: return TimeCodeLengthTranslator::layoutProblem(state);
    case 22: return BufferTranslator::layoutProblem(state);
    case 23: return WzParamTranslator::layoutProblem(state);
    case 15: // the controller layer's records: their layout is known only there
    case 16:
    case 17:
    case 18:
    case 19: {
        // The slot cannot be null here, because the case labels match the range laterLayoutSlot()
        // accepts; a label added outside 15 to 19 would need that range widened as well. The entry
        // in the slot can still be null.
        const LayoutCheck check = laterLayoutSlot(state.type())->load();
        // Unverifiable bytes are not applied: a translator made later would read them.
        return check != nullptr ? check(state) : "no layout known for its type";
    }
    default: return "not a value type";
    }
}

// Works in place on the caller's State and picks the cleaner by its type. Types without a case,
// such as 7, 11 and 20, pass through unchanged, and a null pointer is ignored.
void TranslatorFactory::cleanSerializedState(State* state)
{
    if (state == nullptr)
        return;
    switch (state->type()) {
    // 0: NormalizedFloatTranslator::cleanSerializedState(state)
    // 1, 2, 3: TwoStateTranslator::cleanSerializedState(state)
    // 4: StringListTranslator::cleanSerializedState(state)
    // 6: DeltaActionTranslator::cleanSerializedState(state)
    // 10: BiLinearTranslator::cleanSerializedState(state)
    case 0: NormalizedFloatTranslator::cleanSerializedState(state); break;
    case 1:
    case 2:
    case 3: TwoStateTranslator::cleanSerializedState(state); break;
    case 4: StringListTranslator::cleanSerializedState(state); break;
    case 6: DeltaActionTranslator::cleanSerializedState(state); break;
    case 10: BiLinearTranslator::cleanSerializedState(state); break;
    default: break;
    }
}
