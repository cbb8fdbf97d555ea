#pragma once
// The entry point's dispatch of FreeFrame GL function codes.
#include "ffglkit/ffgl_abi.h"
#include "ffglkit/plugin.h"

namespace ffkit {

// A picture for the host's effect browser: width x height RGBA8 pixels,
// straight alpha, top row first.
struct Thumbnail {
  uint32_t width = 0;
  uint32_t height = 0;
  const uint8_t* rgba = nullptr;
};

// What the product registers with the kit: its information records, factory
// and (optionally) its thumbnail.
struct PluginDefinition {
  FFPluginInfoRecord info;
  FFPluginExtendedInfoRecord extendedInfo;
  Plugin* (*create)();
  // Null, or returns an empty thumbnail, when the plug-in has none.
  Thumbnail (*thumbnail)();
};

// One FreeFrame GL call for `plugin`, the one plug-in of the library (its
// exports hand it in).
FFMixed dispatch(const PluginDefinition& plugin, uint32_t functionCode, FFMixed input,
                 void* instance);

// Instances currently alive (created by FF_INSTANTIATE_GL and not yet deinstantiated).
size_t liveInstanceCount();

}  // namespace ffkit
