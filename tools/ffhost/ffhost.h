#pragma once
// The headless FFGL host: GL context, plug-in loading, host-side GL objects,
// pictures and the context-contract checks.
#include "ffgl_host_abi.h"
#include "gl_context.h"
#include "gl_resources.h"
#include "gl_state.h"
#include "image.h"
#include "plugin.h"
