#pragma once
// One line of what each parameter does, for `--list --verbose`. FFGL 2.1 has
// no call that asks a plug-in for such a text, so the tool keeps them for the
// plug-in it comes with, recognised by its identifier; any other plug-in gets
// none.
#include <string>

#include "ffhost/plugin.h"

namespace zvr {

// The identifier of the plug-in the notes are written for.
constexpr const char* kNotedPluginId = "QX7K";

// The note on parameter `name` of the plug-in `identity`; empty when there is none.
std::string parameterNote(const ffhost::PluginIdentity& identity, const std::string& name);

}  // namespace zvr
