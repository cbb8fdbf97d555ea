/*
 * Hands out render targets shared by reference count. poolAcquire keeps a handle that still fits,
 * otherwise drops it and joins an entry of equal context and size, or creates one; poolRelease
 * gives a reference back and erases the entry at zero. Both work on one process-wide list, whose
 * entries sit behind unique_ptr so that raw handles stay valid when the vector grows or shifts.
 */
#include "gl/target_pool.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/platform.h"

namespace gl {
namespace {

// Created on first use and never destroyed: its targets belong to host contexts
// that may be gone by the time the process exits.
std::vector<std::unique_ptr<PooledTarget>>& pool() {
  static auto* targets = new std::vector<std::unique_ptr<PooledTarget>>();
  return *targets;
}

bool matches(const PooledTarget& t, void* context, int width, int height) {
  return t.context == context && t.width == width && t.height == height &&
         t.format == GL_RGBA8 && t.target.exists();
}

}  // namespace

bool poolAcquire(PoolHandle& handle, int width, int height) {
  void* context = zv::platform::currentGlContext();
  if (handle && matches(*handle, context, width, height)) return true;
  // Released before the search, so the last holder of the old size frees that target first; if
  // create then fails, the handle stays null.
  poolRelease(handle);

  for (const auto& t : pool()) {
    if (matches(*t, context, width, height)) {
      t->refCount += 1;
      handle = t.get();
      return true;
    }
  }

  auto fresh = std::make_unique<PooledTarget>();
  fresh->context = context;
  fresh->width = width;
  fresh->height = height;
  fresh->format = GL_RGBA8;
  fresh->refCount = 1;
  if (!fresh->target.create(width, height, GL_RGBA8)) return false;
  handle = fresh.get();
  pool().push_back(std::move(fresh));
  return true;
}

void poolRelease(PoolHandle& handle) {
  if (!handle) return;
  PooledTarget* target = handle;
  handle = nullptr;
  target->refCount -= 1;
  if (target->refCount > 0) return;
  auto& targets = pool();
  auto it = std::find_if(targets.begin(), targets.end(),
                         [target](const auto& t) { return t.get() == target; });
  if (it == targets.end()) return;
  (*it)->target.release();
  targets.erase(it);  // keeps the order of the others
}

std::size_t poolSize() { return pool().size(); }

}  // namespace gl
