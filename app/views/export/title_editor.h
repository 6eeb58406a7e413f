// The field that takes a track's title cell in the track list while the
// user names that track: it takes the focus when it shows, Enter and Tab
// store and open the next track's field (Tab on an empty field takes the
// suggestion), Escape closes without storing, leaving the field stores.
// The track list keys it by the track's index, so each track gets a fresh
// editor.
#pragma once

#include <cstddef>
#include <string>

#include "ui/node.h"

namespace sonivera {

struct TitleEditorProps {
  std::string title;       // the track's stored title
  std::string suggestion;  // the track's label as the list shows it
  size_t index = 0;        // of the track
  size_t count = 0;        // tracks of the recording

  bool operator==(const TitleEditorProps&) const = default;
};

// Takes the App from the context. The text and the suggestion Tab takes
// start from the first render's properties; the placeholder follows the
// current suggestion.
ui::Node TitleEditor(const TitleEditorProps& p);

}  // namespace sonivera
