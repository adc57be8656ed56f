// Whether a class is an instrument by what its subcategories say: one rule for
// everything that names a class's kind before it is made (the menu of a
// module's effects, the catalogue of installed plug-ins, the worker's scan).
#pragma once

namespace pendrel {

// Whether a '|'-separated subcategory list makes a class an instrument: it
// names "Instrument" and not "Fx" ("Instrument|Synth" is one; "Fx|Instrument"
// and "Spatial|Fx|Up-Downmix|Instrument" are effects that may also be loaded
// as instruments). A class is one too when it takes events and no audio.
bool instrumentBySubCategories(const char* subCategories);

} // namespace pendrel
