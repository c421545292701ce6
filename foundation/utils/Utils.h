#pragma once
// Project helpers: installed folders, label shortening, copying one
// property's value into another, and sleeping.
#include <QString>

#include <string>

class StateMap;

namespace Utils {

/**
    The folder name below the application path stored in the settings
    ("ApplicationPath"), as an absolute path; when that folder has no such
    sub-folder, the development layout's "../../../../Apps/Pellor/<name>/".
*/
QString getDir(const QString& name);

/**
    Shortens text by one step, for labels that must fit: the caller keeps step
    (starting below 1) and calls again with the result until the text fits or
    step reaches 3. Steps: collapse white space; join words in camel case;
    remove the last vowel (once per call); remove the middle character.
*/
QString abbreviateMore(QString text, int& step);

/**
    Gives the property at to an independent copy of the value of the property
    at from, creating the destination when missing. False (and nothing
    touched) when no property exists at from.
*/
bool cloneState(StateMap* map, const std::string& from, const std::string& to);

/** Sleeps the calling thread for ms milliseconds. */
void msleep(unsigned long ms);
/** Sleeps the calling thread for us microseconds. */
void usleep(unsigned long us);

} // namespace Utils
