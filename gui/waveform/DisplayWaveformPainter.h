#pragma once
// The scrolling view's waveform layer: where every column of the track lands, and its line.
#include "controls/waveform/WaveformSampler.h"
#include "gui/waveform/Painter.h"
#include "gui/waveform/WaveformColumnCache.h"

#include <QBrush>
#include <QLineF>

#include <vector>

/**
    Lays the track out over the canvas and draws one vertical line per pixel column.

    Outside anchor mode the samples of each beat are spread evenly between the beat's
    marker and the next one, as the beat-grid layer placed them, so the waveform follows
    the even on-screen grid. In anchor mode (not playing) and while an anchor is dragged
    the layout is linear around the track position. While it lays the columns out it
    records the pixel of every loop and cue marker that falls in a drawn column.

    The line list keeps its capacity between frames; the pen changes only where a run of
    lines inside the loop meets one outside it. The lines reach the painter through a cache
    of the columns drawn before (WaveformColumnCache): while the view scrolls, only the
    columns that came in are drawn, and the rest is copied. Nothing fills the background: the
    skin draws what lies behind the waveform, and the two background brushes are only kept.
*/
class DisplayWaveformPainter : public Painter
{
    Q_OBJECT

public:
    /** One column: its line and whether it lies outside the shown loop (0 or 1). */
    using WaveformLine = ::WaveformLine;

    DisplayWaveformPainter(WaveformSampler* sampler, QSize canvasSize, float topOffset, float bottomOffset);

    /**
        Draws the track around the track position spanning secondsToDisplay × speed
        (at least 1000 samples); mostLeft and mostRight receive the first and last sample
        drawn (left as they are when nothing is drawn). Nothing without a ready store.
    */
    void draw(QPainter* painter, double secondsToDisplay, double speed, bool anchorMode, bool playing, int* mostLeft,
              int* mostRight, bool movingAnchor);

    void setTrackPosition(int position) { m_trackPosition = position; }
    int trackPosition() const { return m_trackPosition; }
    void setAnchorMode(bool on) { m_anchorMode = on; }
    bool anchorMode() const { return m_anchorMode; }
    void setLoop(bool on) { m_loop = on; }
    bool loop() const { return m_loop; }
    void setDrawMirrored(bool mirrored) { m_drawMirrored = mirrored; }
    bool drawMirrored() const { return m_drawMirrored; }

    void setBackgroundBrushColor(const QColor& color) { m_backgroundBrush.setColor(color); }
    QColor backgroundBrushColor() const { return m_backgroundBrush.color(); }
    void setBackgroundAnchorModeBrushColor(const QColor& color) { m_backgroundAnchorModeBrush.setColor(color); }
    QColor backgroundAnchorModeBrushColor() const { return m_backgroundAnchorModeBrush.color(); }
    void setWaveformPenColor(const QColor& color) { m_waveformPen.setColor(color); }
    QColor waveformPenColor() const { return m_waveformPen.color(); }
    void setWaveformPenWidth(int width) { m_waveformPen.setWidth(width); }
    int waveformPenWidth() const { return m_waveformPen.width(); }
    void setWaveformLoopPenColor(const QColor& color) { m_loopPen.setColor(color); }
    QColor waveformLoopPenColor() const { return m_loopPen.color(); }
    void setWaveformLoopPenWidth(int width) { m_loopPen.setWidth(width); }
    int waveformLoopPenWidth() const { return m_loopPen.width(); }

    /** The columns of the last draw, left to right. */
    const std::vector<WaveformLine>& lines() const { return m_lines; }

    /** Whether the lines go through the column cache (the default) or are all drawn each
        frame; both give the same picture. */
    void setColumnCacheEnabled(bool on);
    bool columnCacheEnabled() const { return m_cacheEnabled; }
    /** Columns the last draw drew anew: all of them without the cache. */
    int columnsDrawn() const { return m_columnsDrawn; }

private:
    void verifyLines(double secondsToDisplay, double speed, bool anchorMode, bool playing, int* mostLeft,
                     int* mostRight, bool movingAnchor);
    /** Works out m_scroll from the layout just made and remembers what the next frame compares with. */
    void followScroll(bool linear, double length, int width);
    void storeLineOfWaveform(double from, double to, float x);
    void drawWaveform(QPainter* painter);

    int m_trackPosition = -1;
    bool m_anchorMode = false;
    bool m_loop = false;
    QBrush m_backgroundBrush {Qt::yellow};
    QBrush m_backgroundAnchorModeBrush {Qt::red};
    QPen m_waveformPen {Qt::cyan, 0};
    QPen m_loopPen {Qt::cyan, 0};
    bool m_drawMirrored = false;
    std::vector<WaveformLine> m_lines;
    WaveformColumnCache m_cache;
    bool m_cacheEnabled = true;
    int m_columnsDrawn = 0;
    // By how many columns the picture moved right since the last draw, as the layout tells:
    // the beat marker followed from the last frame, or the left edge's column of the linear layout.
    int m_scroll = 0;
    bool m_followingMarker = false;
    int m_followedPosition = 0;
    double m_followedPixel = 0.0;
    bool m_linearBefore = false;
    double m_linearStep = 0.0;
    long long m_linearColumn = 0;
    // The layout's markers, kept between frames so that a frame allocates nothing.
    WaveformSampler::PhaseGridMarkerList m_layout;
    WaveformSampler::PhaseGridMarker m_leftEdge {0, 0, false};
    WaveformSampler::PhaseGridMarker m_rightEdge {0, 1, false};
};
