#include "StateDeSerializer.h"

StateDeSerializer::StateDeSerializer() = default;

StateDeSerializer::~StateDeSerializer() = default;

bool StateDeSerializer::parseState(const QString&)
{
    return false;
}
