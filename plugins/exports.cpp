// A plug-in library's two exports; everything else stays hidden. Each library
// compiles this file with ZV_PLUGIN set to its definition's function.
#include "ffglkit/dispatch.h"
#include "plugins/plugin_definition.h"

#ifndef ZV_PLUGIN
#error "ZV_PLUGIN must name the library's plug-in definition (for example veldraDefinition)"
#endif

FF_EXPORT FFMixed FF_CALL plugMain(uint32_t functionCode, FFMixed inputValue, void* instanceID) {
  return ffkit::dispatch(zv::ZV_PLUGIN(), functionCode, inputValue, instanceID);
}

FF_EXPORT void FF_CALL SetLogCallback(FFLogFunction log) { ffkit::setLogCallback(log); }
