#pragma once
#include "platform/avfoundation/AVURLAsset.h"

#include <QString>
#include <memory>
#include <string>

/**
    Reads the tags of an AAC-family file from its asset metadata, looking in the
    common key space, then the iTunes and then the ID3 key space, depending on
    the tag asked for.

    Each getter returns the text found, or a null QString when there is none.
    Accents are stripped from every answer.
*/
class OSXTagReader
{
public:
    /** A reader for the file at this UTF-8 path; nothing is read yet. */
    explicit OSXTagReader(const std::string& path);
    ~OSXTagReader();

    /** The file's asset, made on first use; null for an empty path. */
    zem::platform::AVURLAsset* asset();

    /** The items of a key space; the common key space for a null format. Empty for an empty path. */
    zem::platform::AVMetadataItemList metaDataForFormat(const QString& format);

    /** The text of the first item of the key space whose key is key, or a null string. */
    QString tagForKeyWithFormat(const QString& key, const QString& format);

    QString title();
    QString artist();
    QString album();
    QString trackNumber();
    QString bpm();
    QString key();
    QString genre();
    QString duration();
    QString comment();
    QString type();
    /** Always null: the asset's metadata carries no bit rate. */
    QString bitrate();
    QString year();
    QString publisher();
    /** Always null. */
    QString fileName();

private:
    QString firstOf(const char* common, const char* iTunes, const char* id3);

    std::string m_path;
    std::unique_ptr<zem::platform::AVURLAsset> m_urlAsset;
};

/** A four-character code as text: its bytes from the most significant, leading zero bytes dropped, as Mac OS Roman. */
QString stringForOSType(unsigned long code);
