/*
 * Answers state type codes with assignment translators in two ways. Codes 16, 17 and 18 are
 * handled directly in createTranslator(), while the creators for 15 and 19 are handed to the base
 * factory, which finds them when such a code falls through. Constructing a factory installs those
 * creators and the layout checks for 15 to 19 before the object can be asked for a translator.
 */
#include "controllers/assignments/PellorTranslatorFactory.h"

#include "controllers/assignments/AssignmentInfoTranslator.h"
#include "controllers/assignments/AssignmentTranslator.h"
#include "controllers/assignments/KeyInputAssignmentTranslator.h"
#include "controllers/assignments/MIDIInputAssignmentTranslator.h"
#include "controllers/assignments/MIDIOutputAssignmentTranslator.h"
#include "foundation/state/Property.h"

namespace {

Translator* createAssignmentTranslator(Property* property)
{
    return new AssignmentTranslator(property, 0);
}

Translator* createAssignmentInfoTranslator(Property* property)
{
    return new AssignmentInfoTranslator(property);
}

} // namespace

PellorTranslatorFactory::PellorTranslatorFactory()
{
    registerBaseTableClasses();
}

PellorTranslatorFactory::~PellorTranslatorFactory() = default;

void PellorTranslatorFactory::registerBaseTableClasses()
{
    TranslatorFactory::setLaterClassCreator(15, &createAssignmentTranslator);
    TranslatorFactory::setLaterClassCreator(19, &createAssignmentInfoTranslator);
    TranslatorFactory::setLaterLayoutCheck(15, &AssignmentTranslator::layoutProblem);
    TranslatorFactory::setLaterLayoutCheck(16, &MIDIInputAssignmentTranslator::layoutProblem);
    TranslatorFactory::setLaterLayoutCheck(17, &MIDIOutputAssignmentTranslator::layoutProblem);
    TranslatorFactory::setLaterLayoutCheck(18, &KeyInputAssignmentTranslator::layoutProblem);
    TranslatorFactory::setLaterLayoutCheck(19, &AssignmentInfoTranslator::layoutProblem);
}

Translator* PellorTranslatorFactory::createTranslator(Property* property)
{
    // The type code is read through the property, so null has to be turned away first.
    if (property == nullptr)
        return nullptr;
    switch (property->state().type()) {
    case 16: return new MIDIInputAssignmentTranslator(property);
    case 17: return new MIDIOutputAssignmentTranslator(property);
    case 18: return new KeyInputAssignmentTranslator(property);
    // Codes 15 and 19 arrive here too and rely on the creators installed by
    // registerBaseTableClasses().
    default: return TranslatorFactory::createTranslator(property);
    }
}
