#pragma once
#include <cmath>

/** Shared arithmetic of the analysis filters: coefficient sets and one direct
    form I step. Internal to the band level detectors. */
namespace BiquadSection {

/** One coefficient set; a0 is kept unnormalised, the others are divided by it. */
struct Coefficients
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a0 = 0.0, a1 = 0.0, a2 = 0.0;
};

/** x[n-1], x[n-2] of the first and second section, then y[n-1], y[n-2] of both. */
struct History
{
    double x1[2] = {0.0, 0.0};
    double x2[2] = {0.0, 0.0};
    double y1[2] = {0.0, 0.0};
    double y2[2] = {0.0, 0.0};
};

/** Prewarped frequency fs * tan(pi * hz * T) / pi. */
inline double prewarp(double fs, double T, double hz)
{
    return fs * std::tan(M_PI * hz * T) / M_PI;
}

/** The bilinear transform of the second-order low-pass or high-pass prototype. */
inline Coefficients design(double fs, double T, double Q, double cutoff, bool highPass)
{
    const double omega = 2.0 * M_PI * prewarp(fs, T, cutoff);
    const double u = 1.0 / (omega * omega);
    const double v = (T / 2.0) / (omega * Q);
    const double w = (T / 2.0) * (T / 2.0);
    Coefficients c;
    c.a0 = u + v + w;
    if (highPass) {
        c.b0 = u / c.a0;
        c.b1 = -2.0 * u / c.a0;
        c.b2 = u / c.a0;
    } else {
        c.b0 = w / c.a0;
        c.b1 = 2.0 * w / c.a0;
        c.b2 = w / c.a0;
    }
    c.a1 = 2.0 * (w - u) / c.a0;
    c.a2 = (u - v + w) / c.a0;
    return c;
}

/** Bilinear transform of a stored analog prototype b0 + b1 s + b2 s^2 over
    a0 + a1 s + a2 s^2; nothing is divided by the new a0. */
inline void bilinear(double& c0, double& c1, double& c2, double T)
{
    const double k = T / 2.0;
    const double n0 = c2 + c1 * k + c0 * k * k;
    const double n1 = 2.0 * (c0 * k * k - c2);
    const double n2 = c2 - c1 * k + c0 * k * k;
    c0 = n0;
    c1 = n1;
    c2 = n2;
}

/** One section step: y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2, shifting the history. */
inline double step(const Coefficients& c, double x, double& x1, double& x2, double& y1, double& y2)
{
    const double y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
}

/** Filters one sample through one or two sections of c. */
inline double filterSample(const Coefficients& c, History& h, double x, bool twoSections)
{
    double y = step(c, x, h.x1[0], h.x2[0], h.y1[0], h.y2[0]);
    if (twoSections)
        y = step(c, y, h.x1[1], h.x2[1], h.y1[1], h.y2[1]);
    return y;
}

/** Runs one or two sections of c over count samples of left + right (left
    alone when right is null), keeping the history, and returns the sum of the
    squared outputs. */
template <bool TwoSections, bool Stereo>
inline double runSections(const Coefficients& c, History& h, const float* left, const float* right, int count)
{
    double energy = 0.0;
    for (int n = 0; n < count; ++n) {
        const double x = Stereo ? double(left[n] + right[n]) : double(left[n]);
        const double y = filterSample(c, h, x, TwoSections);
        energy += y * y;
    }
    return energy;
}

} // namespace BiquadSection
