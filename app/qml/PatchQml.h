#pragma once
// The program's own QML types, registered before any QML is loaded.

namespace Pellor {

/** A group of QML registrations a later library provides. */
using QmlRegistration = void (*)();

/**
    Hooks for the QML types of libraries built after this one: the GUI items (fonts,
    waveform views, markers, mouse areas, drop zones, scalable and SVG items) and the
    library browser (its item, models and the meta types of its queued signals). Set them
    before patchQml() runs; a hook left empty registers nothing. Null clears a hook.
*/
void setGuiItemsRegistration(QmlRegistration registration);
void setBrowserRegistration(QmlRegistration registration);

} // namespace Pellor

/**
    Registers every type of the QML modules "Pellor" 1.0 and "Effects" 1.0 (Blur, Colorize,
    DropShadow and Opacity, for layer.effect) with the declarative engine. Once per process:
    later calls do nothing. GUI thread, before the first QML engine is made.
*/
void patchQml();
