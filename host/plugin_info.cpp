// The library's identity and instance factory, registered with the kit.
#include "effects/kova_veldra.h"
#include "ffglkit/dispatch.h"

namespace ffkit {
namespace {

Plugin* createVeldra() { return new zv::KOVA_Veldra(); }

// Constant-initialised, so the records exist from the moment the library loads.
const PluginDefinition kDefinition = {
    /* info */ {2, 1, {'Q', 'X', '7', 'K'}, "Zarvo Veldra", ff::kTypeEffect},
    /* extendedInfo */ {1, 0, "", "", 0, nullptr},
    /* create */ &createVeldra,
};

}  // namespace

const PluginDefinition& registeredPlugin() { return kDefinition; }

}  // namespace ffkit
