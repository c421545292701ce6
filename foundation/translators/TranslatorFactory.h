#pragma once
#include "foundation/state/State.h"
#include "foundation/base/refcounted.h"

class Property;
class Translator;

/**
    Chooses a property's translator class from its State's type code, and
    gives default values for bare type codes.

    Two classes of the base table (AssignmentTranslator for 15,
    AssignmentInfoTranslator for 19) belong to the controller layer, which is
    built after this library. The controller layer fills them in through
    setLaterClassCreator(), and the layout checks of its record types 15 to 19
    through setLaterLayoutCheck() (PellorTranslatorFactory's constructor does
    both); until then the base factory makes no translator for those codes and
    refuses their values from files.
*/
class TranslatorFactory : public zem::refcounted
{
public:
    /** Builds a new translator bound to property. */
    using Creator = Translator* (*)(Property* property);
    /** Why state cannot be read as a value of its type code, null when it can. */
    using LayoutCheck = const char* (*)(const State& state);

    TranslatorFactory();
    ~TranslatorFactory() override;

    /** A new, uncounted translator for the property's type code, or null when
        the code has no class. */
    virtual Translator* createTranslator(Property* property);
    /** The default value for typeCode; the unset State for codes without one. */
    virtual State createInitialState(int typeCode);
    /** Prepares a State read from a state file before it is applied. */
    virtual void cleanSerializedState(State* state);

    /** Installs the creator of a base-table class that a later library
        provides (codes 15 and 19 only); null removes it. Returns false, with a
        logged line, for any other code. */
    static bool setLaterClassCreator(int typeCode, Creator creator);

    /** Why state cannot be read as a value of its type code, or null when it
        can: the check of the class the code selects (each class knows its own
        layout), "not a value type" for codes no class reads. The state-file
        reader asks it before applying a value, so no translator ever reads
        past a payload's end. */
    static const char* layoutProblem(const State& state);
    /** Installs the layout check of a record type that a later library
        provides (codes 15 to 19 only); null removes it. Returns false, with a
        logged line, for any other code. */
    static bool setLaterLayoutCheck(int typeCode, LayoutCheck check);

    /** Makes the translators known to QML, once per process and before the
        first QML engine loads a skin: "Translator" in module "Pellor" 1.0,
        which skins may name but not create (a translator always belongs to a
        property), and every typed class of the table without a QML name, so
        bindings see their properties and signals. Lives in the GUI library. */
    static void registerQmlTypes();

private:
    static Translator* createLaterClass(int typeCode, Property* property);
};
