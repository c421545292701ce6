/*
 * Builds a StateMap with the third constructor argument fixed to true.
 */
#include "controllers/assignments/PellorStateMap.h"

PellorStateMap::PellorStateMap(TranslatorFactory* factory, PipeWriterInterface* writer)
    : StateMap(factory, writer, true)
{
}

PellorStateMap::~PellorStateMap() = default;
