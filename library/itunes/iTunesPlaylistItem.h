#pragma once
#include "library/itunes/iTunesTrackItem.h"

#include <QSharedPointer>
#include <QString>
#include <QVector>

/**
    One playlist of the iTunes library file: its name and its tracks in order.
    The tracks are shared with the reader's track table, so a track replaced
    there by a later one of the same id stays valid here.
*/
struct iTunesPlaylistItem
{
    QString name;
    QVector<QSharedPointer<const iTunesTrackItem>> tracks;
};
