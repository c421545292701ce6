#pragma once
#include "svg/tiny/style/QSvgFillStyleProperty.h"

#include <QGradient>
#include <QString>
#include <QTransform>

namespace Pellor {

class QSvgTinyDocument;

/**
    A linear or radial gradient that fills and strokes paint with. Its stops
    may come from another gradient named by id (the stop link), looked up the
    first time the gradient paints.
*/
class QSvgGradientStyle : public QSvgFillStyleProperty
{
public:
    /** Takes ownership of the gradient. */
    explicit QSvgGradientStyle(QGradient* gradient);
    ~QSvgGradientStyle() override;

    Type type() const override;
    QBrush brush(QPainter* painter, QSvgExtraStates& states) override;

    /** Takes the stops of the gradient registered under the id in the document, once it is used. */
    void setStopLink(const QString& link, QSvgTinyDocument* document);
    QString stopLink() const { return m_link; }
    /** Follows the stop link now (at most once); a missing target is reported and dropped. */
    void resolveStops();

    void setMatrix(const QTransform& matrix);
    QTransform qmatrix() const { return m_matrix; }

    QGradient* qgradient() const { return m_gradient; }

    /** Whether a stop element gave the gradient a stop. */
    bool gradientStopsSet() const { return m_gradientStopsSet; }
    void setGradientStopsSet(bool set) { m_gradientStopsSet = set; }

private:
    QGradient* m_gradient;
    QTransform m_matrix;
    QSvgTinyDocument* m_document = nullptr;
    QString m_link;
    bool m_gradientStopsSet = false;
    // True while this gradient follows its stop link, so that a loop of links ends.
    bool m_resolving = false;
};

} // namespace Pellor
