#pragma once
// The scrolling view's waveform columns, drawn once and scrolled.
#include <QImage>
#include <QLineF>
#include <QPainter>
#include <QPen>
#include <QSize>
#include <QTransform>

#include <vector>

/** One column of the scrolling waveform: its line and whether it lies outside the shown loop (0 or 1). */
struct WaveformLine
{
    QLineF line;
    int outsideLoop;
};

/**
    Keeps the waveform layer's columns drawn in an image and brings each frame from there: a
    column is drawn anew only where its line differs from what the image holds for that place,
    so a view that scrolls by a few pixels a frame draws a few columns, not all of them.

    The image is a ring of columns: a frame that scrolls moves where the ring is read from,
    not its pixels, and the painter gets the ring in at most two pieces. What reaches the
    painter is what drawing the lines on it directly gives: a column holds its one line,
    drawn with the same pen and hints through the same transform up to a whole-pixel shift,
    and is laid over what lies below as the line would be. Where that cannot hold (a pen
    wider than a column or not a plain solid one, a transform other than a whole-pixel turn,
    flip or shift, a painter with an opacity or another composition mode, two lines in one
    column) draw() declines and the caller draws the lines itself. A line may leave a pixel
    in the column beside it (the raster engine draws a line without length as a dot rounded
    half a pixel to the right): a column is drawn from its neighbours' lines too.

    GUI thread only; nothing is allocated while the canvas, the pens and the transform stay.
*/
class WaveformColumnCache
{
public:
    /**
        Draws lines, each a vertical line at x = column + 0.5 of a canvas of canvasSize,
        through painter as drawing each with its pen would (loopPen where the line lies outside
        the loop). scroll says by how many columns the picture moved right since the last draw
        (a guess: columns that differ are drawn anew whatever it says). False, with nothing
        drawn, when the cache cannot stand in for the lines.
    */
    bool draw(QPainter* painter, QSize canvasSize, int scroll, const QPen& pen, const QPen& loopPen,
              const std::vector<WaveformLine>& lines);

    /** Forgets every column drawn. */
    void clear();

    /** Columns drawn anew by the last draw (for those who measure). */
    int columnsDrawn() const { return m_columnsDrawn; }

private:
    /** One column's line, or none. */
    struct Column
    {
        double top = 0.0;
        double bottom = 0.0;
        int outsideLoop = 0;
        bool drawn = false;

        bool operator==(const Column& other) const
        {
            return drawn == other.drawn
                && (!drawn || (top == other.top && bottom == other.bottom && outsideLoop == other.outsideLoop));
        }
        bool operator!=(const Column& other) const { return !(*this == other); }
    };

    /**
        What a column of the ring was drawn from: its own line and its neighbours'. A line
        may leave a pixel beside its column (a line without length is a dot that the raster
        engine rounds half a pixel to the right), so a column is drawn as the three lines
        drawn in a row leave it.
    */
    struct Slot
    {
        Column left;
        Column own;
        Column right;

        bool operator!=(const Slot& other) const
        {
            return left != other.left || own != other.own || right != other.right;
        }
    };

    /** Everything the pixels of a column depend on besides its line. */
    struct Look
    {
        QSize canvas;
        QTransform turn;
        QPen pen;
        QPen loopPen;
        QPainter::RenderHints hints;

        bool operator==(const Look& other) const
        {
            return canvas == other.canvas && turn == other.turn && pen == other.pen && loopPen == other.loopPen
                && hints == other.hints;
        }
    };

    int slotOf(int column) const;

    QImage m_image;
    Look m_look;
    bool m_valid = false;
    /** The ring's column shown at canvas column 0. */
    int m_offset = 0;
    std::vector<Slot> m_slots;
    std::vector<Column> m_wanted;
    std::vector<char> m_stale;
    int m_columnsDrawn = 0;
};
