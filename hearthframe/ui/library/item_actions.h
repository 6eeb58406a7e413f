// What the library views show of an item and how they open it: the kind's
// label, the owning application's name, the file that stands for the item,
// and opening the item (or a link) in the application that made it, else
// with the system. The list, the calendar and the picker share these.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "hearthframe/library/item.h"
#include "ui/node.h"

namespace hearthframe {

// This application (app equals app_id) opens the text itself through
// on_open. Another one gets an "open" hand-off holding the text and is
// started; a hand-off that cannot be written is the error, and nothing is
// started then.
sonivera::Status open_in_app(std::string_view app_id, std::string_view app, const std::string& text,
                             const ui::Callback<std::string>& on_open);

// Opens the item, first rule that applies: a plan without files does
// nothing; an item of an application with an `open` text goes to that
// application (open_in_app); an item without files is "It has no file to
// open."; else its primary file opens with the system.
sonivera::Status open_item_file(std::string_view app_id, const library::Item& item,
                                const ui::Callback<std::string>& on_open);

inline constexpr std::string_view kNoFileToOpen = "It has no file to open.";

// The `app` of items added by hand and of plans, which no application owns.
inline constexpr std::string_view kAddedByHand = "library";

// The first file in the role order video, audio, clip, source, text, image,
// thumbnail; else the first file; none without files.
std::optional<library::File> primary_file(const library::Item& item);

// "Video", "Audio", "Image", "Blog post"; a social post by its network
// ("X", "TikTok", "LinkedIn", "Instagram" for those exact names, any other
// as stored), "Social post" without one.
std::string kind_label(const library::Item& item);

// "Sonivera", "Brightrove", "Hollowmere", "Added by hand" for "library",
// any other id as it is.
std::string app_display_name(std::string_view app);

}  // namespace hearthframe
