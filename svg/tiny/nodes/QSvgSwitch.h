#pragma once
#include "svg/tiny/nodes/QSvgStructureNode.h"

namespace Pellor {

/**
    A "switch": draws the first shown child whose requirements this renderer
    meets (supported SVG Tiny 1.2 features, no extensions, formats or fonts,
    and a language matching the system's).
*/
class QSvgSwitch : public QSvgStructureNode
{
public:
    explicit QSvgSwitch(QSvgNode* parent);

    void draw(QPainter* painter, QSvgExtraStates& states) override;
    Type type() const override;

    /** The default locale's name with hyphens ("en-US"), taken at construction. */
    QString systemLanguage() const { return m_systemLanguage; }
    /** The language part of it ("en"). */
    QString systemLanguagePrefix() const { return m_systemLanguagePrefix; }

    /** Whether the feature string is one of the supported SVG Tiny 1.2 features. */
    static bool isSupportedFeature(const QString& feature);

private:
    void init();
    bool requirementsMet(const QSvgNode* child) const;

    QString m_systemLanguage;
    QString m_systemLanguagePrefix;
};

} // namespace Pellor
