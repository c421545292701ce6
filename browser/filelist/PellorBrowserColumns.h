#pragma once
// The sixteen columns of the file list, one table for the whole browser: the controller builds
// the header titles from it, the search maps its tags to song fields, QML reaches the cells by
// its role names.

#include "library/items/Song.h"

/** Number of columns of the file list. */
constexpr int kPellorBrowserColumnCount = 16;

/** One column of the file list. */
struct PellorBrowserColumn
{
    /** The role id QML knows the column by: 33 + column (one past the user role of the first model API). */
    int role;
    /** The role name QML binds to. */
    const char* roleName;
    /** The tag a search column is named by: the song field's name ("path" searches the file name). */
    const char* searchTag;
    /** The header title before translation (context "Browser"). */
    const char* title;
    /** The song field the cell shows and an edit writes. */
    Song::MetainfoType field;
};

/** The columns in order, 0 (artist) to 15 (file name). */
constexpr PellorBrowserColumn kPellorBrowserColumns[kPellorBrowserColumnCount] = {
    {33, "artist", "artist", "ARTIST", Song::Artist},
    {34, "title", "title", "SONG", Song::Title},
    {35, "album", "album", "ALBUM", Song::Album},
    {36, "track", "track", "TRACK #", Song::Track},
    {37, "bpm", "bpm", "BPM", Song::Bpm},
    {38, "key", "key", "KEY", Song::Key},
    {39, "genre", "genre", "GENRE", Song::Genre},
    {40, "length", "length", "LENGTH", Song::Length},
    {41, "comment1", "custom1", "COMMENT", Song::Custom1},
    {42, "comment2", "custom2", "COMMENT 1", Song::Custom2},
    {43, "comment3", "custom3", "COMMENT 2", Song::Custom3},
    {44, "type", "type", "TYPE", Song::Type},
    {45, "bitrate", "bitrate", "BITRATE", Song::Bitrate},
    {46, "year", "year", "YEAR", Song::Year},
    {47, "label", "label", "LABEL", Song::Label},
    {48, "filename", "path", "FILENAME", Song::Path},
};
