/*
 * Keeps the limiter block's settings in step with text constants that may change on another
 * thread. A change is parsed and checked, stored in an atomic and announced by a flag. The
 * processing call picks up that flag before it limits the buffer, so the block's parameters are
 * set only from the rate and processing calls.
 */
#include "engine/mixer/Limiter.h"

#include "engine/api/EngineListener.h"
#include "engine/core/EngineLog.h"
#include "foundation/state/StateMap.h"
#include "foundation/translators/StringTranslator.h"

#include <QString>
#include <QtGlobal>

#include <cmath>

Limiter::Limiter(bool master, EngineListener* listener)
    : m_block(new TSELimiter(master, listener))
{
    StateMap* map = listener != nullptr ? listener->stateMap() : nullptr;
    // Without a map the property pointers stay null and the member defaults remain in force.
    if (map == nullptr)
        return;
    m_activeProperty = map->getProperty("/Constants/LimiterActive");
    m_attackProperty = map->getProperty("/Constants/LimiterAttackTime");
    m_holdProperty = map->getProperty("/Constants/LimiterHoldTime");
    m_releaseProperty = map->getProperty("/Constants/LimiterReleaseTime");
    m_thresholdProperty = map->getProperty("/Constants/LimiterThresholdLevel");
    for (Property* property : {m_activeProperty.get(), m_attackProperty.get(), m_holdProperty.get(),
                               m_releaseProperty.get(), m_thresholdProperty.get()})
        if (property != nullptr)
            property->addObserver(this);
}

Limiter::~Limiter()
{
    // Unregisters from the properties observed above, so that none can call a destroyed limiter.
    for (Property* property : {m_activeProperty.get(), m_attackProperty.get(), m_holdProperty.get(),
                               m_releaseProperty.get(), m_thresholdProperty.get()})
        if (property != nullptr)
            property->removeObserver(this);
}

void Limiter::stateChanged(Property* property)
{
    auto* text = dynamic_cast<StringTranslator*>(property->translator());
    if (text == nullptr)
        return;
    if (property == m_activeProperty.get()) {
        m_active.store(text->toBool(), std::memory_order_relaxed);
        return;
    }
    std::atomic<float>* target = nullptr;
    if (property == m_attackProperty.get())
        target = &m_attackTime;
    else if (property == m_holdProperty.get())
        target = &m_holdTime;
    else if (property == m_releaseProperty.get())
        target = &m_releaseTime;
    else if (property == m_thresholdProperty.get())
        target = &m_thresholdLevel;
    else
        return;

    // Read strictly: a text that is no number must not become a 0 ms or 0 dB setting.
    QString number = text->string();
    // Accepts numbers written as float literals: "-0.3f" becomes "-0.3" and then parses.
    number.remove(QLatin1Char('f'), Qt::CaseInsensitive);
    bool ok = false;
    const float value = number.trimmed().toFloat(&ok);
    // Only times must not be negative; a threshold such as -0.3 dB is valid.
    const bool isTime = target != &m_thresholdLevel;
    if (!ok || !std::isfinite(value) || (isTime && value < 0.0f)) {
        qCWarning(lcEngine, "virtual void Limiter::stateChanged(Property *): %s is not usable (%s); kept %g",
                  property->path().c_str(), qPrintable(text->string()), double(target->load()));
        return;
    }
    target->store(value, std::memory_order_relaxed);
    // The release store pairs with the acquire load in process(), which therefore sees the new
    // value once it sees the flag.
    m_parametersChanged.store(true, std::memory_order_release);
}

void Limiter::_applyParameters()
{
    // Cleared before the values are read: the other way round, a constant stored in between would
    // lose its flag and wait for a later change.
    m_parametersChanged.store(false, std::memory_order_relaxed);
    m_block->setParametre(getAttackTime(), getReleaseTime(), getHoldTime(), getThresholdLevel());
}

void Limiter::setSampleRate(double sampleRate)
{
    // The negated comparison turns away NaN as well as zero and negative rates.
    if (!(sampleRate > 0.0) || sampleRate == m_sampleRate)
        return;
    m_sampleRate = sampleRate;
    m_block->setSampleRate(sampleRate);
    _applyParameters();
}

void Limiter::process(double* left, double* right, int n)
{
    // Until a rate is known the flag stays raised; setSampleRate() then hands over the stored
    // values itself.
    if (m_sampleRate > 0.0 && m_parametersChanged.load(std::memory_order_acquire))
        _applyParameters();
    m_block->TraitementStereo(left, right, left, right, n);
}

void Limiter::idle()
{
    m_block->idle();
}

void Limiter::freeResources()
{
    TSELimiter::freeResources();
}
