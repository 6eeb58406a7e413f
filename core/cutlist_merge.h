// Joining two writers' versions of one cut list: a writer that finds the
// file changed since it last read it keeps the other writer's entries and
// writes only its own changes over them, one recording at a time.
#pragma once

#include "core/cutlist.h"

namespace sonivera {

// `theirs` with every recording that `mine` added, changed or removed since
// `base` taken from `mine`; the export settings (and the version) count as
// one more entry. A recording changed on both sides gets `mine`'s version.
Cutlist merge_cutlists(const Cutlist& base, const Cutlist& mine, const Cutlist& theirs);

}  // namespace sonivera
