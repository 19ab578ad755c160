#pragma once
/// The short note shown beside the species list when the chosen species is answered by
/// models trained on another species (a stand-in, not validated on the one chosen).

#include <QString>

namespace tandrel::window {

/// "" when `package_dir`/models/<stem>.json of species 0..3 says it was validated on that
/// species, or cannot be read (the prediction reports that itself); otherwise a one-line
/// note naming the species whose models answer, e.g. "Answered by the Saccharomyces
/// cerevisiae models: not validated for this species". Reads the file on each call.
QString stand_in_note(const QString& package_dir, int species);

}  // namespace tandrel::window
