#pragma once
// The small SVG reader logs under the renderer's category name, "zorvane.svg". It is a library of its own that
// does not link the renderer, so it holds its own category object: one symbol defined in both would clash.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcSmallSvg)
