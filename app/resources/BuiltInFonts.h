#pragma once
// The fonts the colour scheme names, carried inside the program.

namespace Pellor {

/** The scheme's condensed family (bold 75 and medium 57). */
constexpr const char* kSchemeCondensedFamily = "Helvetica LT Condensed";
/** The scheme's headline family (ultra light 25). */
constexpr const char* kSchemeHeadlineFamily = "Helvetica Neue";

/**
    Adds the three built-in fonts (":/Helvetica-LT-Condensed-Bold",
    ":/Helvetica-LT-Condensed-Medium", ":/Helvetica-Neue-UltraLight") to the application
    font database and makes the scheme's family names resolve to them.

    The faces are free stand-ins (DejaVu Sans Condensed and DejaVu Sans ExtraLight) for
    the commercial faces the scheme names; Qt's font substitution maps each scheme
    family to the family the font database reports for its file, the condensed width
    first, so a font described as "Helvetica LT Condensed,12,-1,5,75,..." draws in
    DejaVu Sans Condensed Bold. Needs a QGuiApplication; GUI thread. Returns false when
    a font could not be added (logged); the others are registered still. Calling it
    again adds nothing.
*/
bool registerBuiltInFonts();

} // namespace Pellor
