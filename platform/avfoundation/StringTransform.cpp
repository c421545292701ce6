/*
 * Strips non-spacing marks by decomposing the text, filtering it by code point and composing the
 * rest.
 */
#include "platform/avfoundation/StringTransform.h"

namespace zem {
namespace platform {

QString stripCombiningMarks(const QString& text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString kept;
    kept.reserve(decomposed.size());
    for (int i = 0; i < decomposed.size(); ++i) {
        const QChar c = decomposed.at(i);
        // A surrogate pair is judged as one code point, since the category of either half alone
        // would never say it is a mark.
        if (c.isHighSurrogate() && i + 1 < decomposed.size() && decomposed.at(i + 1).isLowSurrogate()) {
            const uint ucs4 = QChar::surrogateToUcs4(c, decomposed.at(i + 1));
            if (QChar::category(ucs4) != QChar::Mark_NonSpacing)
                kept.append(c).append(decomposed.at(i + 1));
            ++i;
            continue;
        }
        if (c.category() != QChar::Mark_NonSpacing)
            kept.append(c);
    }
    return kept.normalized(QString::NormalizationForm_C);
}

} // namespace platform
} // namespace zem
