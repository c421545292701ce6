#pragma once
#include "refcounted.h"

#include <QString>

/**
    Reader of saved property values. While attached to a StateMap it is
    asked, for every unforced registration, whether it holds a value for the
    property's full path.
*/
class StateDeSerializer : public zem::refcounted
{
public:
    StateDeSerializer();
    ~StateDeSerializer() override;

    /** Restores the saved value of the property at path into the map; true when
        a value was applied. This base holds no values. */
    virtual bool parseState(const QString& path);
};
