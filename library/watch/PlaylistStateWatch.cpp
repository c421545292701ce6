/*
 * Hands the parent to the common watch and nothing more.
 */
#include "library/watch/PlaylistStateWatch.h"

PlaylistStateWatch::PlaylistStateWatch(QObject* parent)
    : DataProviderStateWatch(parent)
{
}

PlaylistStateWatch::~PlaylistStateWatch() = default;
