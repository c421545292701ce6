#pragma once
#include "foundation/state/State.h"

/**
    Builders of a property's metadata: the record of its local and remote
    filter counts, and the message that moves the remote count.
*/
class PropertyMetaData
{
public:
    /** Type code of the metadata record; never stored as a value, never saved. */
    static constexpr std::int32_t MetaDataType = -10;
    /** Type code of the change-filter-count message. */
    static constexpr std::int32_t ChangeFilterCountType = 4001;

    /** Type -10, two int32 zeros: local filter count, then remote filter count. */
    static State makeInitial();
    /** Type 4001, one int32: the delta of the remote filter count. */
    static State makeChangeFilterCount(int delta);
};
