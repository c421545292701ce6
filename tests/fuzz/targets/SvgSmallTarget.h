#pragma once
// Fuzz target: a file read by the small SVG reader, its tree walked and the
// document drawn onto a small image.
#include "svg/small/Svg.h"
#include "svg/small/SvgDocNode.h"

#include <QFile>
#include <QImage>
#include <QPainter>

namespace fuzztargets {

/** What reading a small SVG file ended with. */
struct SvgSmallOutcome
{
    bool opened = false;
    bool rooted = false;
    int nodes = 0;
};

inline int countSvgSmallNodes(const Pellor::SvgNode* node)
{
    int count = 1;
    for (const Pellor::SvgNode* child : node->children())
        count += countSvgSmallNodes(child);
    return count;
}

/** Writes the bytes to a file in the folder and reads and draws it. */
inline SvgSmallOutcome runSvgSmall(const QByteArray& bytes, const QString& folder)
{
    SvgSmallOutcome outcome;
    const QString path = folder + QStringLiteral("/small.svg");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            return outcome;
    }
    Pellor::Svg svg;
    outcome.opened = svg.load(path);
    outcome.rooted = svg.root() != nullptr;
    if (outcome.rooted)
        outcome.nodes = countSvgSmallNodes(svg.root());
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    svg.render(&painter, QSizeF(32, 32));
    return outcome;
}

} // namespace fuzztargets
