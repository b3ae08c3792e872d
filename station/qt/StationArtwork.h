// The station's own pictures: window icon, title banner, logo and About picture.
#pragma once

#include "Artwork.h"

void RegisterStationArtwork(qtui::ArtworkRegistry& artwork);
