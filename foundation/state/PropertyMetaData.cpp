/*
 * Builds two fixed-layout states: an 8-byte record of two zeroed counts and a 4-byte little-endian
 * delta.
 */
#include "foundation/state/PropertyMetaData.h"

#include <QtEndian>

State PropertyMetaData::makeInitial()
{
    return State(MetaDataType, 8);
}

State PropertyMetaData::makeChangeFilterCount(int delta)
{
    State message(ChangeFilterCountType, 4);
    qToLittleEndian<std::int32_t>(delta, message.writableData());
    return message;
}
