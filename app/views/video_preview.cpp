/*
 * Returns the same childless box whatever the props, which stay unread.
 */
#include "app/views/video_preview.h"

namespace sonivera {

ui::Node VideoPreview(const VideoPreviewProps&) { return ui::div().cls("video-preview"); }

}  // namespace sonivera
