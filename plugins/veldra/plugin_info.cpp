// Zarvo Veldra's identity and instance factory, registered with the kit.
#include "effects/kova_veldra.h"
#include "ffglkit/dispatch.h"
#include "ffglkit/thumbnail.h"
#include "zv_version.h"

namespace ffkit {
namespace {

Plugin* createVeldra() { return new zv::KOVA_Veldra(); }

Thumbnail veldraThumbnail() {
  static const ThumbnailPixels t = decodeThumbnail(kPluginThumbnail);
  return Thumbnail{t.width, t.height, t.rgba.empty() ? nullptr : t.rgba.data()};
}

// Constant-initialised, so the records exist from the moment the library loads.
const PluginDefinition kDefinition = {
    /* info */ {2, 1, {'Q', 'X', '7', 'K'}, "Zarvo Veldra", ff::kTypeEffect},
    /* extendedInfo */
    {ZV_VERSION_MAJOR, ZV_VERSION_MINOR,
     "Extrudes the person in the picture into a glowing slab of hue-tinted silhouettes "
     "that sways with the body's motion.",
     "Zarvo Veldra " ZV_VERSION_TEXT " - Copyright (c) 2026 The Zarvo Veldra developers - "
     "MIT License",
     0, nullptr},
    /* create */ &createVeldra,
    /* thumbnail */ &veldraThumbnail,
};

}  // namespace

const PluginDefinition& registeredPlugin() { return kDefinition; }

}  // namespace ffkit
