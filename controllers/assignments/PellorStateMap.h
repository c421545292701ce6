#pragma once
#include "foundation/state/StateMap.h"

/**
    The application's one state map: a StateMap whose translators are told
    of every state change, so that their QML bindings see it. The
    application builds it over its PellorTranslatorFactory with no pipe
    writer.
*/
class PellorStateMap : public StateMap
{
public:
    /** Builds the map over factory and writer (null: no peer). */
    explicit PellorStateMap(TranslatorFactory* factory, PipeWriterInterface* writer = nullptr);
    ~PellorStateMap() override;
};
