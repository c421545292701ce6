/*
 * Keeps one QFont behind setters that check or scale a value, store it and emit fontChanged(), so
 * that bound text items read the font again. The density factor is fixed in the constructor, so an
 * override reaches only the items made after it.
 */
#include "gui/text/ZemDeclarativeFont.h"

#include "gui/GuiLog.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace {
// Negative means no override; 0 counts as one and is raised to 1 in the constructor.
qreal g_physicalDpiOverride = -1.0;

qreal physicalDpiX()
{
    if (g_physicalDpiOverride >= 0.0)
        return g_physicalDpiOverride;
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen nothing is shown: the size stays as written.
    return screen != nullptr ? screen->physicalDotsPerInchX() : 96.0;
}
} // namespace

ZemDeclarativeFont::ZemDeclarativeFont(QQuickItem* parent)
    : QQuickItem(parent)
    , m_densityFactor(96.0f / std::max(1.0f, float(physicalDpiX())))
{
}

void ZemDeclarativeFont::setPhysicalDpiOverride(qreal dpi)
{
    g_physicalDpiOverride = dpi;
}

float ZemDeclarativeFont::getPointSizeF() const
{
    // This is the corrected size: with a factor of 0.5, writing 12 reads back 6, and writing that
    // 6 again would give 3.
    return float(m_font.pointSizeF());
}

void ZemDeclarativeFont::setPointSizeF(float size)
{
    const float corrected = m_densityFactor * size;
    // The negated test also refuses NaN, which a plain size <= 0 would let through.
    if (!(corrected > 0.0f))
        qCCritical(lcGui) << "ZEMFont: a point size must be above 0, not" << size;
    else
        m_font.setPointSizeF(qreal(corrected));
    emit fontChanged();
}

void ZemDeclarativeFont::setWeight(int weight)
{
    if (weight < 0 || weight > 99)
        qCCritical(lcGui) << "ZEMFont: a weight must lie within 0 and 99, not" << weight;
    else
        m_font.setWeight(weight);
    emit fontChanged();
}

void ZemDeclarativeFont::setFamily(const QString& family)
{
    m_font.setFamily(family);
    emit fontChanged();
}

void ZemDeclarativeFont::setLetterSpacing(double spacing)
{
    m_font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    emit fontChanged();
}

void ZemDeclarativeFont::setCapitalization(int capitalization)
{
    // Checked as an int, before the cast to the enum.
    if (capitalization < QFont::MixedCase || capitalization > QFont::Capitalize)
        qCCritical(lcGui) << "ZEMFont: no such capitalization:" << capitalization;
    else
        m_font.setCapitalization(QFont::Capitalization(capitalization));
    emit fontChanged();
}
