#pragma once
// The headless FFGL host: GL context, plug-in loading, host-side GL objects,
// pictures, the context-contract checks, the session that sets them up,
// chains of effects, and the habits by which other hosts differ.
#include "effect_chain.h"
#include "ffgl_host_abi.h"
#include "gl_context.h"
#include "gl_resources.h"
#include "gl_state.h"
#include "host_memory.h"
#include "host_profile.h"
#include "host_session.h"
#include "image.h"
#include "plugin.h"
