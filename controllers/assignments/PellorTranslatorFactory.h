#pragma once
#include "foundation/translators/TranslatorFactory.h"

/**
    The application's translator factory: the base table plus the
    kind-specific assignment translators (16 MIDI input, 17 MIDI output,
    18 key input).

    Constructing it also installs the controller layer's classes of the base
    table (15 and 19) and the layout checks of its records (15 to 19) in
    TranslatorFactory.
*/
class PellorTranslatorFactory : public TranslatorFactory
{
public:
    /** Builds the factory and installs the base-table classes (15, 19) and
        the record layout checks. */
    PellorTranslatorFactory();
    ~PellorTranslatorFactory() override;

    /** The assignment translator for 16, 17 and 18; the base table's answer
        for every other code. */
    Translator* createTranslator(Property* property) override;

    /** Installs the creators of AssignmentTranslator (15, record size 0) and
        AssignmentInfoTranslator (19), and the layout checks of the record
        types 15 to 19, in the base factory; repeating it is harmless. */
    static void registerBaseTableClasses();
};
