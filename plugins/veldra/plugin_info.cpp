// Zarvo Veldra's identity, instance factory and thumbnail.
#include "effects/kova_veldra.h"
#include "ffglkit/thumbnail.h"
#include "plugins/plugin_definition.h"
#include "zv_version.h"

namespace zv {
namespace {

ffkit::Plugin* createVeldra() { return new KOVA_Veldra(); }

ffkit::Thumbnail veldraThumbnail() {
  static const ffkit::ThumbnailPixels t = ffkit::decodeThumbnail(kVeldraThumbnail);
  return ffkit::Thumbnail{t.width, t.height, t.rgba.empty() ? nullptr : t.rgba.data()};
}

// Constant-initialised, so the records exist from the moment the library loads.
const ffkit::PluginDefinition kDefinition = {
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

const ffkit::PluginDefinition& veldraDefinition() { return kDefinition; }

}  // namespace zv
