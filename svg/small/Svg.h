#pragma once
#include <QList>
#include <QMap>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <memory>

class QPainter;
class QXmlStreamReader;

namespace Pellor {

class SvgDefsNode;
class SvgDocNode;
class SvgNode;
class SvgStyleCollection;

/**
    A document of the small SVG reader: the node tree of one file (svg, g, defs,
    use, path, rect, circle, ellipse and style elements), its shared styles and
    its registry of nodes by id. Drawn stretched over a size.
*/
class Svg
{
public:
    Svg();
    ~Svg();
    Svg(const Svg&) = delete;
    Svg& operator=(const Svg&) = delete;

    /**
        Reads the file into the tree. False only when the file cannot be opened; a file
        without an svg root element leaves the document without a root.
    */
    bool load(const QString& fileName);

    /** Makes the node of the element the reader meets first, with its subtree; none at the end. */
    SvgNode* parse(QXmlStreamReader* reader, SvgNode* parent);

    /** Draws the tree with its view box stretched over the size; nothing without a root. */
    void render(QPainter* painter, const QSizeF& size);

    /** Enters a node under its id; a second node with the same id is not entered. */
    void addNodeWithId(const QString& id, SvgNode* node);

    SvgStyleCollection* styleCollection() const { return m_styleCollection.get(); }

    /** The root node, none when the file had no svg root element. */
    SvgDocNode* root() const { return m_root; }
    /** The node registered under the id, or none. */
    SvgNode* nodeById(const QString& id) const { return m_ids.value(id); }
    const QString& fileName() const { return m_fileName; }

    /** A number with an optional "mm" or "px" suffix (not converted); 0 when it does not convert. */
    static float parseCoord(const QString& text);
    static QPointF parsePoint(const QString& x, const QString& y);
    static QSizeF parseSize(const QString& width, const QString& height);
    static QRectF parseRect(const QString& x, const QString& y, const QString& width, const QString& height);

    /**
        Reads the tokens at it and the one after as a point, leaving it on the second;
        false when the tokens run out first.
    */
    static bool parseNextPoint(QList<QString>::iterator& it, QList<QString>::iterator end, QPointF& point);

    /** Splits text into number tokens and single letters; other characters separate. */
    static QList<QString> parseNumberList(const QString& text);

    /** How deep elements may nest; deeper ones are passed over with their contents. */
    static constexpr int maximumDepth = 256;

private:
    SvgDocNode* m_root = nullptr;
    SvgDefsNode* m_defs = nullptr;
    std::unique_ptr<SvgStyleCollection> m_styleCollection;
    QString m_fileName;
    QMap<QString, SvgNode*> m_ids;
    int m_depth = 0;
    bool m_tooDeepReported = false;
};

} // namespace Pellor
