#pragma once
// Outside XML is looked at with a flat stream reader before QDomDocument parses it:
// QDomDocument recurses once per element level, so a deeply nested file would overflow
// the stack, and a document type could expand entities without bound.
#include <QByteArray>
#include <QString>

namespace Pellor::Xml {

/** More element levels than any file of ours has. */
constexpr int kMaximumDepth = 256;

/** Why bytes must not reach QDomDocument: a document type, elements nested deeper than
    maximumDepth, or XML the stream reader refuses. Empty when they may. */
QString domProblem(const QByteArray& bytes, int maximumDepth = kMaximumDepth);

} // namespace Pellor::Xml
