/*
 * Brings up a context, then the plug-in, then its initialisation, and stops at the first step that
 * fails with a message naming it. A failed open destroys the partly built session, so the
 * destructor has to cope with missing members.
 */
#include "host_session.h"

namespace ffhost {

std::unique_ptr<HostSession> HostSession::open(const std::string& pluginPath,
                                               const SessionOptions& options,
                                               std::string* error) {
  std::string reason;
  std::unique_ptr<HostSession> session(new HostSession);
  session->context_ = GlContext::create(&reason);
  if (!session->context_) {
    if (error) *error = "no GL context: " + reason;
    return nullptr;
  }
  session->plugin_ = Plugin::load(pluginPath, &reason);
  if (!session->plugin_) {
    if (error) *error = "cannot load " + pluginPath + ": " + reason;
    return nullptr;
  }
  // Before initialising: a library whose initialisation fails stays mapped
  // too, so a leak checker can still name its frames.
  if (options.keepLoaded) session->plugin_->keepLoaded();
  session->plugin_->setContractChecks(options.contractChecks);
  if (session->plugin_->initialise() != ffgl::kSuccess) {
    if (error) *error = pluginPath + ": FF_INITIALISE_V2 failed";
    return nullptr;
  }
  return session;
}

HostSession::~HostSession() {
  // The plug-in is torn down with this session's context current, even if another was made current
  // meanwhile.
  if (context_) context_->makeCurrent();
  plugin_.reset();
  context_.reset();
}

}  // namespace ffhost
