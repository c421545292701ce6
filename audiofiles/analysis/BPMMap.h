#pragma once
#include <boost/noncopyable.hpp>

#include <vector>

/**
    The tempo histogram of one track: one bin per whole BPM between a lower and
    an upper limit. Votes are spread over the octave relatives of a tempo and
    taken away from its triplet relatives, so the true tempo outscores them;
    the estimate is the peak refined by a parabola and lifted an octave when the
    bin at twice the peak is strong enough.
*/
class BPMMap : private boost::noncopyable
{
public:
    /** Creates an empty histogram for minBpm..maxBpm. Limits with no usable table
        (min above max, or an absurd range) are refused with a logged line and the
        default 60..250 is used instead. */
    BPMMap(int minBpm, int maxBpm);
    virtual ~BPMMap();

    /** Clears every bin. */
    void resetBpmTable();
    /** One harmonic vote: +weight at 4, 2 and 1 times bpm, -weight at 8/3, 4/3
        and 2/3 times bpm, each within the range on its own. */
    void addBpm(double bpm, double weight);
    /** One plain vote at bpm alone (used when a stored histogram is read back). */
    void writeSingleBpm(double bpm, double weight);
    /** True when min <= bpm < max. */
    bool isInRange(double bpm) const;
    /** The tempo estimate. */
    double getEstimatedBPM();
    /** Abscissa of the vertex of the parabola through three points; x1 when they
        lie on one line. */
    static double getEstimate(double x0, double y0, double x1, double y1, double x2, double y2);
    /** Takes new limits and clears the histogram; false, changing nothing, when
        the limits are the current ones, when the current minimum is not below
        the current maximum, or when the new limits give no usable table. */
    bool setMinMaxBPM(int minBpm, int maxBpm);

    int getMinBpm() const { return m_min; }
    int getMaxBpm() const { return m_max; }
    /** The weight at bpm when min <= bpm < max. */
    bool getStrength(int bpm, double& strength) const;
    /** Table access by index; an index outside the table is logged, the write
        dropped and the read answered with 0. */
    void setBpmTableValue(int index, double value);
    double getBpmTableValue(int index);
    /** Number of bins (max - min + 1). */
    int tableSize() const { return int(m_table.size()); }

    /** Whether minBpm..maxBpm gives a usable table. */
    static bool isValidRange(int minBpm, int maxBpm);

private:
    void vote(double bpm, double weight);

    int m_min;
    int m_max;
    std::vector<double> m_table;
};
