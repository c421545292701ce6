#pragma once
#include "foundation/translators/Translator.h"

/**
    The translator of an assignment's information record (type code 19).
*/
class AssignmentInfoTranslator : public Translator
{
    Q_OBJECT

public:
    /** Binds the translator to property. */
    explicit AssignmentInfoTranslator(Property* property);
    ~AssignmentInfoTranslator() override;
};
