#pragma once
// What every headless run starts with: a GL context, one plug-in library
// loaded and its global initialisation (FF_INITIALISE_V2) done, with one set
// of messages for whichever step fails.
#include <memory>
#include <string>

#include "gl_context.h"
#include "plugin.h"

namespace ffhost {

struct SessionOptions {
  // Leave the library mapped after the session (see Plugin::keepLoaded).
  bool keepLoaded = false;
  // Check the context contract after every call. Hosts do not; timing runs
  // turn it off to keep its cost out of the figures.
  bool contractChecks = true;
};

class HostSession {
 public:
  // Null on failure, with what failed in *error: "no GL context: ...",
  // "cannot load <path>: ..." or "<path>: FF_INITIALISE_V2 failed".
  static std::unique_ptr<HostSession> open(const std::string& pluginPath,
                                           const SessionOptions& options = {},
                                           std::string* error = nullptr);
  // De-initialises and unloads the plug-in with the context current, then
  // ends the context.
  ~HostSession();
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  GlContext& context() const { return *context_; }
  Plugin& plugin() const { return *plugin_; }

 private:
  HostSession() = default;
  std::unique_ptr<GlContext> context_;  // declared first: outlives the plug-in
  std::unique_ptr<Plugin> plugin_;
};

}  // namespace ffhost
