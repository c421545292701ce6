/*
 * Picks one child of a switch element and draws only that one. Construction stores the system
 * language, and draw() then tests the children in document order against it and against a fixed
 * feature list. The first child that is shown and passes is drawn, and the search ends there.
 */
#include "svg/tiny/nodes/QSvgSwitch.h"

#include <QLocale>
#include <QSet>

namespace Pellor {

QSvgSwitch::QSvgSwitch(QSvgNode* parent)
    : QSvgStructureNode(parent)
{
    init();
}

void QSvgSwitch::init()
{
    // A locale name such as "en_US" becomes "en-US" with the prefix "en"; a name without a
    // separator, such as "C", is its own prefix. Later changes of the default locale are not
    // picked up.
    m_systemLanguage = QLocale().name().replace(QLatin1Char('_'), QLatin1Char('-'));
    const int hyphen = m_systemLanguage.indexOf(QLatin1Char('-'));
    m_systemLanguagePrefix = hyphen < 0 ? m_systemLanguage : m_systemLanguage.left(hyphen);
}

bool QSvgSwitch::isSupportedFeature(const QString& feature)
{
    // Built once, on the first call, and shared by all switches. Entries are full feature strings,
    // so the short form "#Text" alone is not found.
    static const QSet<QString> supported = [] {
        const char* const names[] = {"#Text",
                                     "#Shape",
                                     "#SVG",
                                     "#Structure",
                                     "#SolidColor",
                                     "#Hyperlinking",
                                     "#CoreAttribute",
                                     "#XlinkAttribute",
                                     "#SVG-static",
                                     "#OpacityAttribute",
                                     "#Gradient",
                                     "#Font",
                                     "#Image",
                                     "#ConditionalProcessing",
                                     "#Extensibility",
                                     "#GraphicsAttribute",
                                     "#Prefetch",
                                     "#PaintAttribute",
                                     "#ConditionalProcessingAttribute",
                                     "#ExternalResourcesRequiredAttribute"};
        QSet<QString> set;
        for (const char* name : names)
            set.insert(QStringLiteral("http://www.w3.org/Graphics/SVG/feature/1.2/") + QLatin1String(name));
        return set;
    }();
    return supported.contains(feature);
}

bool QSvgSwitch::requirementsMet(const QSvgNode* child) const
{
    // Every listed feature must be supported; an empty list passes.
    for (const QString& feature : child->requiredFeatures()) {
        if (!isSupportedFeature(feature))
            return false;
    }
    if (!child->requiredExtensions().isEmpty())
        return false;

    const QStringList languages = child->requiredLanguages();
    if (!languages.isEmpty()) {
        bool match = false;
        for (const QString& language : languages) {
            // One matching language is enough, and only the prefix counts: with a system language
            // of "en-US", "en-GB" matches and "fr" does not.
            if (language.startsWith(m_systemLanguagePrefix)) {
                match = true;
                break;
            }
        }
        if (!match)
            return false;
    }
    return child->requiredFormats().isEmpty() && child->requiredFonts().isEmpty();
}

void QSvgSwitch::draw(QPainter* painter, QSvgExtraStates& states)
{
    applyStyle(painter, states);
    for (QSvgNode* child : m_renderers) {
        if (child->shouldDraw() && requirementsMet(child)) {
            child->draw(painter, states);
            // A child that is hidden or fails its requirements does not end the search; only a
            // drawn one does.
            break;
        }
    }
    revertStyle(painter, states);
}

QSvgNode::Type QSvgSwitch::type() const
{
    return SwitchType;
}

} // namespace Pellor
