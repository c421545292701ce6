#pragma once
// Fuzz target: a value of any translator's type code with payload bytes from
// outside (as a state file or a peer hands it over), then change messages,
// setters and merges on it, the value read back every way after each step.
#include "controllers/assignments/AssignmentTranslator.h"
#include "controllers/assignments/PellorStateMap.h"
#include "controllers/assignments/PellorTranslatorFactory.h"
#include "foundation/state/Property.h"
#include "foundation/state/StateMap.h"
#include "tests/fuzz/targets/FuzzInput.h"
#include "tests/fuzz/targets/TranslatorExercise.h"
#include "tests/fuzz/targets/TranslatorStates.h"

namespace fuzztargets {

/** Writes every writable Qt property of an assignment record translator (the
    editor's setters) with values from input, then looks its target up. */
inline void driveAssignment(Translator* translator, InputCursor& input)
{
    // A change of the record's type replaces the translator: hold it, and stop once it is no longer the property's.
    zem::refptr<AssignmentTranslator> assignment = dynamic_cast<AssignmentTranslator*>(translator);
    if (!assignment)
        return;
    const QMetaObject* meta = assignment->metaObject();
    for (int i = QObject::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i) {
        Property* owner = assignment->property();
        if (owner == nullptr || owner->translator() != assignment.get())
            return;
        const QMetaProperty property = meta->property(i);
        if (!property.isWritable() || (input.byte() & 1) == 0)
            continue;
        switch (property.userType()) {
        case QMetaType::Bool: property.write(assignment.get(), (input.byte() & 1) != 0); break;
        case QMetaType::Int: property.write(assignment.get(), int(std::int8_t(input.byte()))); break;
        case QMetaType::Float: property.write(assignment.get(), input.f32()); break;
        case QMetaType::QString:
            property.write(assignment.get(), QString::fromUtf8(input.take(input.byte() % 40)));
            break;
        default: break;
        }
    }
    assignment->getAssignedTranslator();
}

/** What a translator run ended with. */
struct TranslatorOutcome
{
    int typeCode = -1;
    State value;
};

/**
    Input: one byte choosing the type code (modulo 24), a 16-bit payload
    length and the payload; then steps, each a byte choosing what to do and
    that step's fields: a change message (16-bit code selector, 8-bit length,
    bytes), the setters, a merge, or a new raw value.
*/
inline TranslatorOutcome runTranslators(const QByteArray& bytes)
{
    constexpr int kMaxSteps = 64;
    InputCursor input(bytes);
    TranslatorOutcome outcome;
    outcome.typeCode = input.byte() % kValueTypeCount;
    const QByteArray payload = input.take(input.u16());

    zem::refptr<StateMap> map = new PellorStateMap(new PellorTranslatorFactory);
    zem::refptr<Property> property = map->getProperty("/Fuzz/Value");
    const State raw(outcome.typeCode, payload.size(), payload.constData());
    property->replace(raw, true);
    readTranslator(property->translator());

    // As the state-file reader prepares a value before applying it.
    State cleaned = raw.clone();
    map->translatorFactory()->cleanSerializedState(&cleaned);
    property->replace(cleaned, true);
    readTranslator(property->translator());

    State previousChange;
    for (int step = 0; step < kMaxSteps && !input.atEnd(); ++step) {
        const std::uint8_t what = input.byte();
        switch (what % 4) {
        case 0: {
            const std::uint16_t selector = input.u16();
            const int code = (selector & 0x8000) != 0 ? 4001 : 1001 + selector % 102;
            const QByteArray changeBytes = input.take(input.byte());
            const State change(code, changeBytes.size(), changeBytes.constData());
            // A local change goes through the map; one from a peer straight to the property.
            if (what & 4)
                property->modify(change, true);
            else
                map->sendStateModify(property.get(), change);
            previousChange = change;
            break;
        }
        case 1:
            driveTranslator(property->translator(), input);
            driveAssignment(property->translator(), input);
            break;
        case 2: {
            const QByteArray laterBytes = input.take(input.byte());
            State later(previousChange.type(), laterBytes.size(), laterBytes.constData());
            if (Translator* translator = property->translator())
                translator->merge(previousChange, later);
            break;
        }
        default: {
            const QByteArray next = input.take(input.u16());
            property->replace(State(outcome.typeCode, next.size(), next.constData()), true);
            break;
        }
        }
        readTranslator(property->translator());
    }
    outcome.value = property->state();
    map->removeProperty("/Fuzz/Value");
    return outcome;
}

/** A seed: the well-formed value of code followed by a few steps. */
inline QByteArray translatorSeed(int code, const QByteArray& steps)
{
    const QByteArray payload = payloadOf(initialStateFor(code));
    QByteArray seed;
    seed.append(char(code));
    seed.append(char(payload.size() & 0xff));
    seed.append(char((payload.size() >> 8) & 0xff));
    seed.append(payload);
    seed.append(steps);
    return seed;
}

} // namespace fuzztargets
