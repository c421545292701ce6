/*
 * Passes the parent on to the common watch, adding no state.
 */
#include "library/watch/CrateStateWatch.h"

CrateStateWatch::CrateStateWatch(QObject* parent)
    : DataProviderStateWatch(parent)
{
}

CrateStateWatch::~CrateStateWatch() = default;
