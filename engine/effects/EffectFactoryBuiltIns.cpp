/*
 * Hands the factory one creator per built-in effect type, each an instance of a template that
 * calls new on the unit class. The table is keyed by type, so the order of the calls does not
 * matter, but two calls with the same id would leave only the later one in effect.
 */
#include "engine/effects/EffectFactory.h"

#include "engine/effects/BeatReverse.h"
#include "engine/effects/Brake.h"
#include "engine/effects/Compressor.h"
#include "engine/effects/Distortion.h"
#include "engine/effects/DualFilter.h"
#include "engine/effects/DualMonoDelay.h"
#include "engine/effects/Feedback.h"
#include "engine/effects/Flanger.h"
#include "engine/effects/PhaserDelay.h"
#include "engine/effects/Repeat.h"
#include "engine/effects/Resonator.h"
#include "engine/effects/Reverb.h"
#include "engine/effects/Reverse.h"
#include "engine/effects/Shuffle.h"
#include "engine/effects/Strobe.h"

// The units the program ships, by the type ids of foundation/utils/EffectNames.h. Each
// unit adds its line here, for example:
//     add(1, &createEffectUnit<Reverb>);
//     add(3, &createEffectUnitWithSchaffelMode<DualMonoDelay>);
void EffectFactory::registerBuiltInEffects(Adder add)
{
    (void)add;
    add(1, &createEffectUnit<Reverb>);
    add(2, &createEffectUnit<Flanger>);
    add(6, &createEffectUnit<PhaserDelay>);
    // This template adds the device's shuffle mode as a fifth constructor argument, which the unit
    // class must accept; the plain one passes four.
    add(3, &createEffectUnitWithSchaffelMode<DualMonoDelay>);
    add(4, &createEffectUnit<DualFilter>);
    add(5, &createEffectUnit<Distortion>);
    add(8, &createEffectUnit<Brake>);
    add(9, &createEffectUnit<Reverse>);
    add(13, &createEffectUnit<Resonator>);
    add(14, &createEffectUnit<Compressor>);
    add(15, &createEffectUnit<Feedback>);
    add(7, &createEffectUnitWithSchaffelMode<Strobe>);
    add(10, &createEffectUnit<BeatReverse>);
    add(11, &createEffectUnitWithSchaffelMode<Repeat>);
    add(12, &createEffectUnit<Shuffle>);
}
