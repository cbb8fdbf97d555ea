#pragma once
// The entry point's dispatch of FreeFrame GL function codes.
#include "ffglkit/ffgl_abi.h"
#include "ffglkit/plugin.h"

namespace ffkit {

// What the product registers with the kit: its information records and factory.
struct PluginDefinition {
  FFPluginInfoRecord info;
  FFPluginExtendedInfoRecord extendedInfo;
  Plugin* (*create)();
};

// Provided by the product (one per library).
const PluginDefinition& registeredPlugin();

FFMixed dispatch(uint32_t functionCode, FFMixed input, void* instance);

// Instances currently alive (created by FF_INSTANTIATE_GL and not yet deinstantiated).
size_t liveInstanceCount();

}  // namespace ffkit
