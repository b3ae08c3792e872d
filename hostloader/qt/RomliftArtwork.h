// Romlift's own pictures, drawn with QPainter at whatever size the dialog font gives the
// controls: the banner, the flash and SRAM chips, the About logo and the window icon.
#pragma once

#include "platform/qt/Artwork.h"

namespace romlift {

// Registers every artwork name the templates use (RomliftTemplate.h).
void AddArtwork(qtui::ArtworkRegistry& artwork);

}  // namespace romlift
