/*
 * Feeds the drive knob to the feedback block: update() passes knob and button on and formats the
 * percentage, which updateParamValueTip() then shows behind a translated prefix.
 */
#include "engine/effects/Feedback.h"

namespace {

juce::String translated(const char* text)
{
    return juce::LocalisedStrings::translateWithCurrentMappings(text);
}

} // namespace

Feedback::Feedback(EDeck deck, int slot, double sampleRate, EngineListener* listener)
    : StereoEffect<FeedbackImp>(deck, slot, sampleRate, listener)
    , m_driveLabel(translated("Drive"))
    , m_prefix(translated("Drive: "))
    , m_unit(translated(" %"))
{
    // Has to come before updateParamValueTip(), which reads the text built here.
    update();
    setParameterKnobLabel(m_driveLabel);
    setParameterButtonLabel("");
    updateParamValueTip();
}

Feedback::~Feedback() = default;

void Feedback::update()
{
    zem::refptr<FeedbackImp> block(imp());
    // A knob at 0.5 gives 0.95 × 0.25 + 0.05 = 0.2875 of the base coefficient.
    block->setParametre(getKnobValue(), getButtonState());
    m_valueText = EffectLabelText();
    m_valueText.whole(getKnobValue() * 100.0).append(m_unit.toRawUTF8());
}

void Feedback::processImp(const double* inL, const double* inR, double* outL, double* outR, int n)
{
    zem::refptr<FeedbackImp> block(imp());
    block->Traitement(inL, inR, outL, outR, n, getSendLevel(), getButtonState());
}

void Feedback::paramButtonClicked()
{
    // The knob keeps one label for both button states.
    setParameterKnobLabel(m_driveLabel);
}

void Feedback::updateParamValueTip()
{
    EffectLabelText label;
    label.append(m_prefix.toRawUTF8()).append(m_valueText.text());
    setParameterKnobValueLabel(label.text());
}
