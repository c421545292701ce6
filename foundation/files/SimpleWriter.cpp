#include "foundation/files/SimpleWriter.h"

#include "foundation/translators/CLTUtils.h"
#include "foundation/translators/ChildListTranslator.h"
#include "foundation/state/Property.h"
#include "foundation/state/StateMap.h"
#include "foundation/files/AtomicSave.h"
#include "foundation/translators/Translator.h"
#include "foundation/base/FoundationLog.h"

#include <QDebug>
#include <QSet>
#include <QTextStream>

#include <vector>

namespace {

/** The walk of SimpleWriter::dump; walking remembers the node paths on the way
    down, so a list that names one of its own ancestors cannot loop forever. */
bool dumpPath(QTextStream* stream, StateMap* map, const QString& path, QSet<QString>& walking)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QByteArray propertyPath = (slash < 0 ? path : path.left(slash)).toUtf8();
    if (map->propertyExists(propertyPath.constData())) {
        const zem::refptr<Property> property = map->getProperty(propertyPath.constData());
        if (Translator* translator = property->translator())
            *stream << QString::fromUtf8(propertyPath) << '\t' << translator->string() << '\n';
        return true;
    }

    const QByteArray childrenPath = (path + QStringLiteral("children")).toUtf8();
    if (!map->propertyExists(childrenPath.constData()))
        return true;
    const State children = map->getProperty(childrenPath.constData())->state();
    if (children.type() != ChildListTranslator::TypeCode) {
        qCWarning(lcFoundation) << Q_FUNC_INFO << "not a child list, the walk stops at" << childrenPath;
        return false;
    }
    std::vector<CLTUtils::Entry> entries;
    if (!CLTUtils::readEntries(children, entries))
        return false; // a damaged list; readEntries has said so
    if (walking.contains(path)) {
        qCWarning(lcFoundation) << Q_FUNC_INFO << "the child lists loop back to" << path << ", the walk stops";
        return false;
    }
    walking.insert(path);
    for (const CLTUtils::Entry& entry : entries) {
        // Entries are full paths, not names below path.
        if (!dumpPath(stream, map, QString::fromUtf8(entry.name) + QLatin1Char('/'), walking))
            return false;
    }
    walking.remove(path);
    return true;
}

} // namespace

bool SimpleWriter::save(const QString& fileName, StateMap* map, const QString& path)
{
    if (map == nullptr)
        return false;
    // Written beside the old file and renamed over it only when complete.
    QSaveFile file(fileName);
    if (!openSaveFile(file, Q_FUNC_INFO))
        return false;
    QTextStream stream(&file);
    stream.setCodec("UTF-8");
    const bool result = dump(&stream, map, path);
    stream.flush();
    return commitSaveFile(file, stream.status() == QTextStream::Ok, Q_FUNC_INFO) && result;
}

bool SimpleWriter::dump(QTextStream* stream, StateMap* map, const QString& path)
{
    if (stream == nullptr || map == nullptr)
        return false;
    QSet<QString> walking;
    return dumpPath(stream, map, path, walking);
}
