#pragma once
// What a drawn splash screen must show, at progress one half: the amber fill on the bar's
// left half, the empty bar beyond it, the background picture and the border.
#include <QColor>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

namespace apptest {

inline void expectSplashPictureAtHalfProgress(const QImage& shown)
{
    ASSERT_EQ(shown.size(), QSize(601, 371));
    // Kept for a look when asked: ZORVANE_SPLASH_PICTURE=<file>.
    const QString keep = QString::fromLocal8Bit(qgetenv("ZORVANE_SPLASH_PICTURE"));
    if (!keep.isEmpty())
        shown.save(keep);

    const QColor filled = shown.pixelColor(13 + 150, 323 + 8);
    EXPECT_GT(filled.red(), 180);
    EXPECT_GT(filled.red(), filled.blue() + 80);
    EXPECT_EQ(shown.pixelColor(601 - 13 - 100, 323 + 8), QColor(QStringLiteral("#3D3D3D")));
    // The background picture covers the rectangle's plain colour; the border frames it.
    EXPECT_NE(shown.pixelColor(300, 150), QColor(QStringLiteral("#23232A")));
    EXPECT_EQ(shown.pixelColor(0, 200), QColor(QStringLiteral("#32302b")));
}

} // namespace apptest
