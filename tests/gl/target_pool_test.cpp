// Shared output targets: one per (context, size), counted, deleted with the last reference.
#include <gtest/gtest.h>

#include "gl/target_pool.h"
#include "tests/support/gl_context.h"

namespace zv {
namespace {

TEST(TargetPool, SharesBySizeAndDeletesWithLastReference) {
  ZV_REQUIRE_GL();
  // Pool sizes are compared with this starting count, so targets already in the pool when the test
  // begins do not upset the checks.
  const std::size_t before = gl::poolSize();
  gl::PoolHandle a = nullptr, b = nullptr, c = nullptr;

  ASSERT_TRUE(gl::poolAcquire(a, 64, 32));
  ASSERT_TRUE(gl::poolAcquire(b, 64, 32));
  EXPECT_EQ(a, b) << "same size on one context shares one target";
  EXPECT_EQ(a->refCount, 2);
  EXPECT_EQ(a->target.width(), 64);
  EXPECT_EQ(a->target.internalFormat(), static_cast<GLenum>(GL_RGBA8));
  EXPECT_EQ(gl::poolSize(), before + 1);

  ASSERT_TRUE(gl::poolAcquire(a, 64, 32));  // asking again for what it holds changes nothing
  // Read through b because a and b name the same target. A repeat counted as a third reference
  // would keep it alive after both handles let go.
  EXPECT_EQ(b->refCount, 2);

  ASSERT_TRUE(gl::poolAcquire(c, 32, 32));
  EXPECT_NE(c, a);
  EXPECT_EQ(gl::poolSize(), before + 2);

  // Moving a handle to another size releases its old reference first.
  ASSERT_TRUE(gl::poolAcquire(a, 32, 32));
  EXPECT_EQ(a, c);
  // The move takes a from the 64x32 target, 2 to 1, to the one c holds at 32x32, 1 to 2. Both stay
  // in the pool.
  EXPECT_EQ(b->refCount, 1);
  EXPECT_EQ(c->refCount, 2);

  // The texture name is copied while b still points at the target, since the release nulls b and
  // deletes what it pointed at.
  const GLuint sharedTexture = b->target.texture();
  gl::poolRelease(b);
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(gl::poolSize(), before + 1);
  EXPECT_FALSE(glIsTexture(sharedTexture)) << "the last reference deletes the target";

  gl::poolRelease(a);
  EXPECT_EQ(c->refCount, 1) << "releasing one leaves the target to the other";
  EXPECT_TRUE(c->target.exists());
  gl::poolRelease(c);
  gl::poolRelease(c);  // releasing an empty handle is harmless
  EXPECT_EQ(gl::poolSize(), before);
}

TEST(TargetPool, FailedCreationLeavesHandleEmpty) {
  ZV_REQUIRE_GL();
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  const std::size_t before = gl::poolSize();
  gl::PoolHandle h = nullptr;
  // One texel past the context's own limit, so creation must fail whatever maximum the driver
  // reports.
  EXPECT_FALSE(gl::poolAcquire(h, maxSize + 1, 16));
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(gl::poolSize(), before);
  // The refused size can leave errors queued in the context. Each call returns one, so the loop
  // drains them before later GL work reads them as its own.
  while (glGetError() != GL_NO_ERROR) {
  }
}

TEST(RenderTarget, CreatesClearedAndRefusesBadRequests) {
  ZV_REQUIRE_GL();
  gl::RenderTarget t;
  ASSERT_TRUE(t.create(8, 4, GL_RGBA16F));
  EXPECT_FALSE(t.create(8, 4, GL_RGBA16F)) << "a live target must be released first";
  float pixels[8 * 4 * 4];
  // Filled with a value the clear cannot produce, so a read that wrote nothing fails the zero
  // check below.
  std::fill(std::begin(pixels), std::end(pixels), 7.f);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, t.framebuffer());
  glReadPixels(0, 0, 8, 4, GL_RGBA, GL_FLOAT, pixels);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  for (float v : pixels) ASSERT_EQ(v, 0.f);
  t.release();
  EXPECT_FALSE(t.exists());

  gl::RenderTarget empty;
  EXPECT_FALSE(empty.create(0, 4, GL_RGBA8));
  EXPECT_FALSE(empty.exists());
}

}  // namespace
}  // namespace zv
