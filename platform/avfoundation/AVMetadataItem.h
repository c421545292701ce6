#pragma once
// One metadata item of an asset, in the shape the tag lookups walk: a key that is
// either text or a four-character code, the key's name in the common key space,
// and a value that is either text or raw data.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

namespace zem {
namespace platform {

/** One metadata item of an asset. */
struct AVMetadataItem
{
    /** The key in its own key space: a QString, or a uint holding a four-character code. */
    QVariant key;
    /** The key's name in the common key space, empty when it has none there. */
    QString commonKey;
    /** The value: a QString, or a QByteArray for data the container does not store as text. */
    QVariant value;

    /** The value as text (a null string for data). */
    QString stringValue() const { return value.type() == QVariant::String ? value.toString() : QString(); }
};

using AVMetadataItemList = QList<AVMetadataItem>;

} // namespace platform
} // namespace zem
