/*
 * Makes a brush from an owned QGradient, fetching its stops through a link to another gradient if
 * one was set. The first call to brush follows the link, which is then gone, so later calls reuse
 * the copied stops. Targets are looked up by id in the document, which must therefore still exist
 * at that first use.
 */
#include "svg/tiny/style/QSvgGradientStyle.h"

#include "svg/tiny/nodes/QSvgTinyDocument.h"
#include "svg/tiny/SvgLog.h"

#include <QtGlobal>

#include <cmath>

namespace Pellor {

namespace {

// The tolerance lets rounding noise in a computed matrix still count as the identity.
bool isAffineIdentity(const QTransform& m)
{
    const double epsilon = 1e-12;
    return std::abs(m.m11() - 1.0) <= epsilon && std::abs(m.m22() - 1.0) <= epsilon && std::abs(m.m12()) <= epsilon
        && std::abs(m.m21()) <= epsilon && std::abs(m.dx()) <= epsilon && std::abs(m.dy()) <= epsilon;
}

} // namespace

QSvgGradientStyle::QSvgGradientStyle(QGradient* gradient)
    : m_gradient(gradient)
{
}

QSvgGradientStyle::~QSvgGradientStyle()
{
    delete m_gradient;
}

QSvgStyleProperty::Type QSvgGradientStyle::type() const
{
    return Gradient;
}

void QSvgGradientStyle::setStopLink(const QString& link, QSvgTinyDocument* document)
{
    m_link = link;
    m_document = document;
}

void QSvgGradientStyle::setMatrix(const QTransform& matrix)
{
    m_matrix = matrix;
}

void QSvgGradientStyle::resolveStops()
{
    if (m_link.isEmpty() || m_document == nullptr)
        return;

    // The link is dropped before it is followed: a loop of links comes back to
    // a gradient with no link and ends there.
    const QString link = m_link;
    m_link.clear();
    m_resolving = true;

    QSvgFillStyleProperty* property = m_document->styleProperty(link);
    if (property == nullptr) {
        qCWarning(lcSvg, "Could not resolve property : %s", qPrintable(link));
    } else if (property->type() == Gradient) {
        auto* other = static_cast<QSvgGradientStyle*>(property);
        if (other->m_resolving) {
            qCWarning(lcSvg, "Gradient stop links form a loop at : %s", qPrintable(link));
        } else {
            // The target resolves its own link first, so in a chain from A to B to C the stops of
            // C reach B and then A.
            other->resolveStops();
            if (m_gradient != nullptr && other->m_gradient != nullptr)
                m_gradient->setStops(other->m_gradient->stops());
            m_gradientStopsSet = other->m_gradientStopsSet;
        }
    }
    m_resolving = false;
}

QBrush QSvgGradientStyle::brush(QPainter*, QSvgExtraStates&)
{
    if (!m_link.isEmpty())
        resolveStops();

    if (m_gradient == nullptr)
        return QBrush();

    // QGradient without stops would paint from black to white; one fully transparent stop makes it
    // paint nothing instead. The flag keeps this from being repeated.
    if (!m_gradientStopsSet) {
        m_gradient->setStops(QGradientStops {QGradientStop(0.0, QColor(0, 0, 0, 0))});
        m_gradientStopsSet = true;
    }

    QBrush brush(*m_gradient);
    if (!isAffineIdentity(m_matrix))
        brush.setTransform(m_matrix);
    return brush;
}

} // namespace Pellor
