// The station's own pictures: window icon, title banner, logo and About picture.
#pragma once

#include "platform/qt/Artwork.h"

void RegisterStationArtwork(qtui::ArtworkRegistry& artwork);
