/*
 * Loads the table's font files into Qt's font database and gives each scheme family the families
 * that draw it. The resource bundles are registered first, because the files are read from them.
 * The first call's result is kept and returned by later calls, a failure included.
 */
#include "app/resources/BuiltInFonts.h"

#include "app/AppLog.h"
#include "app/resources/BuiltInResources.h"

#include <QFont>
#include <QFontDatabase>
#include <QStringList>

namespace {

struct BuiltInFont
{
    const char* resource;
    const char* schemeFamily;
    /** Tried before the family the font database reports for the file: the condensed
        faces report their typographic family "DejaVu Sans", whose plain width would
        otherwise win the match. */
    const char* preferredFamily;
};

const BuiltInFont kBuiltInFonts[] = {
    {":/Helvetica-LT-Condensed-Bold", Pellor::kSchemeCondensedFamily, "DejaVu Sans Condensed"},
    {":/Helvetica-LT-Condensed-Medium", Pellor::kSchemeCondensedFamily, "DejaVu Sans Condensed"},
    {":/Helvetica-Neue-UltraLight", Pellor::kSchemeHeadlineFamily, nullptr},
};

} // namespace

bool Pellor::registerBuiltInFonts()
{
    initBuiltInResources();
    static bool s_allRegistered = false;
    static bool s_done = false;
    if (s_done)
        return s_allRegistered;
    s_done = true;
    s_allRegistered = true;
    for (const BuiltInFont& font : kBuiltInFonts) {
        const QString resource = QString::fromLatin1(font.resource);
        const int id = QFontDatabase::addApplicationFont(resource);
        if (id < 0) {
            qCWarning(lcApp).noquote() << "Built-in font" << resource << "could not be added to the font database";
            s_allRegistered = false;
            continue;
        }
        QStringList substitutes;
        if (font.preferredFamily != nullptr)
            substitutes << QString::fromLatin1(font.preferredFamily);
        // A condensed file that reports "DejaVu Sans" ends with the list "DejaVu Sans Condensed",
        // "DejaVu Sans".
        for (const QString& family : QFontDatabase::applicationFontFamilies(id)) {
            if (!substitutes.contains(family))
                substitutes << family;
        }
        // Adds to the family's list instead of replacing it, so the two condensed rows can share
        // one scheme family.
        QFont::insertSubstitutions(QString::fromLatin1(font.schemeFamily), substitutes);
    }
    return s_allRegistered;
}
