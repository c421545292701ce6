/*
 * Scans XML in one flat pass, without building a tree, and returns the first reason to refuse it.
 */
#include "foundation/files/XmlGuard.h"

#include <QXmlStreamReader>

namespace Pellor::Xml {

QString domProblem(const QByteArray& bytes, int maximumDepth)
{
    QXmlStreamReader scan(bytes);
    int depth = 0;
    // atEnd() also turns true on a parse error, so malformed input leaves the loop and is reported
    // below.
    while (!scan.atEnd()) {
        const QXmlStreamReader::TokenType token = scan.readNext();
        if (token == QXmlStreamReader::DTD)
            return QStringLiteral("declares a document type");
        // The root counts as level 1: with a maximum of 256, the 257th nested start tag is
        // refused.
        if (token == QXmlStreamReader::StartElement && ++depth > maximumDepth)
            return QStringLiteral("nests elements deeper than %1 levels").arg(maximumDepth);
        if (token == QXmlStreamReader::EndElement)
            --depth;
    }
    if (scan.hasError())
        return QStringLiteral("is not well-formed XML (line %1, column %2: %3)")
            .arg(scan.lineNumber())
            .arg(scan.columnNumber())
            .arg(scan.errorString());
    return QString();
}

} // namespace Pellor::Xml
