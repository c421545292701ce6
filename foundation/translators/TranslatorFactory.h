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
    setLaterClassCreator() (PellorTranslatorFactory's constructor does so);
    until then the base factory makes no translator for those codes.
*/
class TranslatorFactory : public zem::refcounted
{
public:
    /** Builds a new translator bound to property. */
    using Creator = Translator* (*)(Property* property);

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

    /** Makes the translators known to QML, once per process and before the
        first QML engine loads a skin: "Translator" in module "Pellor" 1.0,
        which skins may name but not create (a translator always belongs to a
        property), and every typed class of the table without a QML name, so
        bindings see their properties and signals. Lives in the GUI library. */
    static void registerQmlTypes();

private:
    static Translator* createLaterClass(int typeCode, Property* property);
};
