#pragma once
#include <QQuickPaintedItem>
#include <QString>

#include <memory>

namespace Pellor {

class Svg;

/**
    A Qt Quick item that loads an SVG file with the small SVG reader and paints it
    stretched over itself. Without a file it paints a diagonal line.
*/
class QmlSvgItem : public QQuickPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(QString fileName READ fileName WRITE setFileName NOTIFY fileNameChanged)

public:
    explicit QmlSvgItem(QQuickItem* parent = nullptr);
    ~QmlSvgItem() override;

    QString fileName() const { return m_fileName; }
    /**
        Loads the file into a new document. The name is kept (and announced) only
        when the file could be opened.
    */
    void setFileName(const QString& fileName);

    void paint(QPainter* painter) override;

    /** The current document, none before the first file name. */
    Svg* document() const { return m_document.get(); }

signals:
    void fileNameChanged();

private:
    QString m_fileName;
    std::unique_ptr<Svg> m_document;
};

} // namespace Pellor
