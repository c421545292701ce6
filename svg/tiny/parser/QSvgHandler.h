#pragma once
#include "svg/tiny/nodes/QSvgText.h"
#include "svg/tiny/parser/QSvgValues.h"
#include "svg/tiny/style/QSvgRefCounter.h"
#include "svg/tiny/style/QSvgStyleProperty.h"

#include <QColor>
#include <QStack>
#include <QString>
#include <QVector>
#include <QXmlStreamAttributes>

#include <memory>

class QIODevice;
class QXmlStreamReader;

namespace Pellor {

class QSvgNode;
class QSvgStyleSelector;
class QSvgTinyDocument;

/** One declaration of a "style" attribute. */
struct QSvgCssAttribute
{
    QString name;
    QString value;
};

/**
    Reads one SVG document from an XML token stream into a node tree: keeps
    the stacks that give each element its context, hands elements to their
    builders and attributes to the style parser, collects style sheets, and
    binds paint references by id once the last token is read. The whole parse
    runs in the constructor.
*/
class QSvgHandler
{
public:
    /** The kinds of open element. */
    enum CurrentNode
    {
        ElementUnrecognised = 0,
        ElementNode = 1,
        ElementOther = 2
    };

    explicit QSvgHandler(QIODevice* device);
    explicit QSvgHandler(const QByteArray& data);
    /** Parses from a reader the caller keeps; stops at the first closing "svg" tag. */
    explicit QSvgHandler(QXmlStreamReader* reader);
    /** Parses from a reader the caller keeps, to the end of the stream. */
    QSvgHandler(QXmlStreamReader* reader, bool stopAtSvgEnd);
    ~QSvgHandler();

    QSvgHandler(const QSvgHandler&) = delete;
    QSvgHandler& operator=(const QSvgHandler&) = delete;

    /** The document read, or null when the first element was not "svg". Not owned by the handler. */
    QSvgTinyDocument* document() const { return m_doc; }
    QXmlStreamReader& reader() { return *m_xml; }
    bool ok() const;
    QString errorString() const;
    int lineNumber() const;

    int animationDuration() const { return m_animEnd; }
    void setAnimPeriod(int start, int end);

    QSvgLengthType defaultCoordinateSystem() const { return m_defaultCoords; }
    void setDefaultCoordinateSystem(QSvgLengthType type) { m_defaultCoords = type; }

    void pushColor(const QColor& color);
    void pushColorCopy();
    void popColor();
    QColor currentColor() const;

    void setInStyle(bool in) { m_inStyle = in; }
    bool inStyle() const { return m_inStyle; }

    QSvgStyleSelector* selector() const { return m_selector.get(); }

    /** Splits a "style" attribute into its declarations. */
    void parseCSStoXMLAttrs(const QString& css, QVector<QSvgCssAttribute>* attributes);

    /** Keeps a node that no tree owns alive as long as the document. */
    void adoptDetached(QSvgNode* node);

private:
    void init();
    void parse();
    bool startElement(const QString& localName, const QXmlStreamAttributes& attributes);
    bool endElement(const QStringRef& localName);
    bool characters(const QStringRef& str);
    bool processingInstruction(const QString& target, const QString& data);
    void resolveGradients(QSvgNode* node);
    void appendStyleSheet(const QString& css);

    QSvgTinyDocument* m_doc = nullptr;
    QStack<QSvgNode*> m_nodes;
    QStack<CurrentNode> m_skipNodes;
    QStack<QSvgText::WhitespaceMode> m_whitespaceMode;
    QSvgRefCounter<QSvgStyleProperty> m_style;
    QSvgLengthType m_defaultCoords = QSvgLengthType::Px;
    QStack<QColor> m_colorStack;
    QStack<int> m_colorTagCount;
    bool m_inStyle = false;
    std::unique_ptr<QSvgStyleSelector> m_selector;
    int m_animEnd = 0;
    QXmlStreamReader* m_xml = nullptr;
    bool m_ownsReader = false;
    bool m_stopAtSvgEnd = false;
    bool m_tooDeep = false;
};

} // namespace Pellor
