// Another writer of a folder's cut list, in a process of its own (its path
// is the build's SONIVERA_CUTLIST_WRITER):
//   cutlist_writer FOLDER NAME COUNT           COUNT locked loads, edits and
//                                              saves of the recording NAME
//   cutlist_writer --window FOLDER NAME COUNT  the window's side: an App with
//                                              FOLDER open and NAME current,
//                                              COUNT edits of its edit frame,
//                                              each saved with save_cutlist
// Every edit adds one to a counter kept in the recording's head title, so
// an edit that another writer's save lost shows as a missing count.
#pragma once

#include <string>

#include "core/recording_edit.h"

namespace sonivera::testing {

// The counter of `edit`: 0 for a fresh entry.
inline long edit_count(const RecordingEdit& edit) { return edit.head.title.empty() ? 0 : std::stol(edit.head.title); }

inline void count_edit(RecordingEdit& edit) { edit.head.title = std::to_string(edit_count(edit) + 1); }

}  // namespace sonivera::testing
