#include "audiofiles/metadata/Metadata.h"

bool Metadata::operator==(const Metadata& other) const
{
    for (int i = 0; i < MetaFieldCount; ++i)
        if (m_fields[i] != other.m_fields[i])
            return false;
    return m_played == other.m_played;
}

int Metadata::checked(EMetaData field)
{
    // An out-of-range field number is a programming error; it must not reach past the array.
    jassert(field >= 0 && field < MetaFieldCount);
    return field >= 0 && field < MetaFieldCount ? int(field) : int(MetaFile);
}
