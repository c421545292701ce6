/*
 * Builds a table that rises from 0 to 1 along a raised cosine and shares one copy of it:
 * createInstance counts users, and releaseInstance deletes the table with the last one.
 */
#include "engine/deck/FadeCurve.h"

#include <cmath>
#include <mutex>

namespace {

std::mutex s_lock;
FadeCurve* s_instance = nullptr;
int s_users = 0;

} // namespace

FadeCurve::FadeCurve()
{
    const double pi = 3.1415926535;
    m_values[0] = 0.0;
    // The formula divides by size, so at size - 1 it would stay just below 1; the last value is
    // therefore set directly.
    for (int i = 1; i < size - 1; ++i)
        m_values[i] = 0.5 - 0.5 * std::cos(pi * i / double(size));
    m_values[size - 1] = 1.0;
}

const FadeCurve* FadeCurve::createInstance()
{
    std::lock_guard<std::mutex> guard(s_lock);
    if (s_instance == nullptr)
        s_instance = new FadeCurve();
    ++s_users;
    return s_instance;
}

void FadeCurve::releaseInstance()
{
    std::lock_guard<std::mutex> guard(s_lock);
    if (s_users == 0)
        return;
    if (--s_users == 0) {
        delete s_instance;
        s_instance = nullptr;
    }
}
