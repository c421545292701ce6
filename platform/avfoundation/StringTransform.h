#pragma once
#include <QString>

namespace zem {
namespace platform {

/**
    Removes combining marks from text: each character is decomposed and its
    non-spacing marks dropped, so "Café" becomes "Cafe". What remains is composed again.
*/
QString stripCombiningMarks(const QString& text);

} // namespace platform
} // namespace zem
