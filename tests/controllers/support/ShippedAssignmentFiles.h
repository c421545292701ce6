#pragma once
// The controller files the program ships, read where the sources keep them (the build tree
// and the installation hold copies).
#include <QDir>
#include <QString>
#include <QtGlobal>

namespace controllerstest {

/** The "AssignmentPath" folder as shipped. */
inline QString shippedAssignmentFolder()
{
    return QDir(QString::fromLocal8Bit(qgetenv("ZORVANE_SOURCE_DIR")))
        .filePath(QStringLiteral("resources/AssignmentFiles"));
}

/** The learn templates, "DefaultAssignments.xml". */
inline QString shippedDefaultAssignments()
{
    return QDir(shippedAssignmentFolder()).filePath(QStringLiteral("DefaultAssignments.xml"));
}

} // namespace controllerstest
