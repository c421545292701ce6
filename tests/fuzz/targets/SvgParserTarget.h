#pragma once
// Fuzz target: SVG text read by the SVG parser from a byte array, the
// document measured, and its paths and shapes drawn when the process can draw
// text (a GUI application exists).
#include "svg/tiny/nodes/QSvgTinyDocument.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <memory>

namespace fuzztargets {

/** What reading an SVG text ended with. */
struct SvgParserOutcome
{
    bool loaded = false;
    bool drawn = false;
};

inline SvgParserOutcome runSvgParser(const QByteArray& bytes)
{
    SvgParserOutcome outcome;
    std::unique_ptr<Pellor::QSvgTinyDocument> document(Pellor::QSvgTinyDocument::load(bytes));
    if (!document)
        return outcome;
    outcome.loaded = true;
    (void)document->size();
    (void)document->viewBox();
    // Text needs the font database, which only a GUI application brings.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        document->draw(&painter, QRectF(0, 0, 32, 32));
        outcome.drawn = true;
    }
    return outcome;
}

} // namespace fuzztargets
