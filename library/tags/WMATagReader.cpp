/*
 * Refuses every request: opening a file or its PCM returns false, tags come back as null strings
 * or an empty list, and counts are zero, so a caller that tries back ends in turn moves on to the
 * next.
 */
#include "library/tags/WMATagReader.h"

bool WMATagReader::setFile(const QString&)
{
    return false;
}

void WMATagReader::closeFile() {}

QString WMATagReader::tag(Tags)
{
    return QString();
}

QString WMATagReader::tagByName(const QString&, int)
{
    return QString();
}

QStringList WMATagReader::tagNameList()
{
    return QStringList();
}

bool WMATagReader::openPCM()
{
    return false;
}

unsigned int WMATagReader::readPCM(float*, float*, int)
{
    return 0;
}

unsigned int WMATagReader::channels()
{
    return 0;
}

unsigned int WMATagReader::duration()
{
    return 0;
}

unsigned int WMATagReader::length() const
{
    return 0;
}

unsigned int WMATagReader::samples()
{
    return 0;
}

unsigned int WMATagReader::bitPerSample()
{
    return 0;
}

unsigned int WMATagReader::sampleRate()
{
    return 0;
}
