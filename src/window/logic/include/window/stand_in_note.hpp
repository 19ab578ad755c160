#pragma once
/// The short note shown below the species list when the chosen species is answered by a
/// model that was not validated on it (a stand-in trained on another species).

#include <QString>
#include <string_view>

namespace tandrel::window {

/// The note for a species whose model comes with `warning` (the predictor module's
/// warning(species), as the engine gives it): "" when there is none; else the warning as one
/// line, control characters escaped as in every message, without its leading "warning:" and
/// beginning with a capital, e.g. "The Kluyveromyces lactis model was trained on S.
/// cerevisiae and is not validated on this species". Pure.
QString stand_in_note(std::string_view warning);

}  // namespace tandrel::window
