#pragma once
// The one plug-in of a library: each plug-in's folder defines it, and the
// shared exports hand it to the kit with every call.
#include "ffglkit/dispatch.h"

namespace zv {

const ffkit::PluginDefinition& pluginDefinition();

}  // namespace zv
