#pragma once
#include <QXmlStreamAttributes>

namespace Pellor {

class QSvgFont;
class QSvgHandler;
class QSvgStyleProperty;

/** Adds a gradient stop; false when the open style is not a gradient. */
bool parseStopNode(QSvgStyleProperty* style, const QXmlStreamAttributes& attributes, QSvgHandler* handler);
/** Reads a font face's family and units per em; false when the open style is not a font. */
bool parseFontFaceNode(QSvgStyleProperty* style, const QXmlStreamAttributes& attributes, QSvgHandler* handler);
bool parseFontFaceNameNode(QSvgStyleProperty* style, const QXmlStreamAttributes& attributes, QSvgHandler* handler);
bool parseFontFaceSrcNode(QSvgStyleProperty* style, const QXmlStreamAttributes& attributes, QSvgHandler* handler);
bool parseFontFaceUriNode(QSvgStyleProperty* style, const QXmlStreamAttributes& attributes, QSvgHandler* handler);
/** Adds a glyph to the open font; false when the open style is not a font. */
bool parseGlyphNode(QSvgStyleProperty* style, const QXmlStreamAttributes& attributes, QSvgHandler* handler);
bool parseMissingGlyphNode(QSvgStyleProperty* style, const QXmlStreamAttributes& attributes, QSvgHandler* handler);

/** Adds the glyph an element describes to the font. */
void createSvgGlyph(QSvgFont* font, const QXmlStreamAttributes& attributes);

} // namespace Pellor
