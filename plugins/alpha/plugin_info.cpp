// Zarvo Alpha's identity, instance factory and thumbnail.
#include "effects/zarvo_alpha.h"
#include "ffglkit/thumbnail.h"
#include "plugins/plugin_definition.h"
#include "zv_version.h"

namespace zv {
namespace {

ffkit::Plugin* createAlpha() { return new ZarvoAlpha(); }

ffkit::Thumbnail alphaThumbnail() {
  static const ffkit::ThumbnailPixels t = ffkit::decodeThumbnail(kAlphaThumbnail);
  return ffkit::Thumbnail{t.width, t.height, t.rgba.empty() ? nullptr : t.rgba.data()};
}

// Constant-initialised, so the records exist from the moment the library loads.
const ffkit::PluginDefinition kDefinition = {
    /* info */ {2, 1, {'Q', 'X', '7', 'A'}, "Zarvo Alpha", ff::kTypeEffect},
    /* extendedInfo */
    {ZV_VERSION_MAJOR, ZV_VERSION_MINOR,
     "Finds the person in the picture and cuts them out: the person matte in alpha, "
     "premultiplied, for any alpha-aware effect after it.",
     "Zarvo Alpha " ZV_VERSION_TEXT " - Copyright (c) 2026 The Zarvo Veldra developers - "
     "MIT License",
     0, nullptr},
    /* create */ &createAlpha,
    /* thumbnail */ &alphaThumbnail,
};

}  // namespace

const ffkit::PluginDefinition& alphaDefinition() { return kDefinition; }

}  // namespace zv
