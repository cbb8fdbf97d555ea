// The library's two exports; everything else stays hidden.
#include "ffglkit/dispatch.h"
#include "plugins/plugin_definition.h"

FF_EXPORT FFMixed FF_CALL plugMain(uint32_t functionCode, FFMixed inputValue, void* instanceID) {
  return ffkit::dispatch(zv::pluginDefinition(), functionCode, inputValue, instanceID);
}

FF_EXPORT void FF_CALL SetLogCallback(FFLogFunction log) { ffkit::setLogCallback(log); }
