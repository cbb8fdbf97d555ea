// The process's program cache as a store: what it keeps, what it drops beyond
// its bound (the program stored longest ago), and forgetting.
#include <gtest/gtest.h>

#include <string>

#include "gl/program_cache.h"

namespace {

gl::ProgramBinary binaryOf(unsigned char byte) {
  gl::ProgramBinary b;
  b.format = 7;
  b.bytes = {byte, byte};
  return b;
}

TEST(ProgramCache, KeepsTheNewestProgramsUpToItsBound) {
  gl::ProgramCache cache;
  const size_t bound = gl::ProgramCache::kMaxPrograms;
  for (size_t i = 0; i < bound; ++i) cache.store("p" + std::to_string(i), binaryOf(1));
  EXPECT_EQ(cache.size(), bound);
  // Storing a key again replaces its binary without counting twice.
  cache.store("p0", binaryOf(2));
  EXPECT_EQ(cache.size(), bound);
  ASSERT_TRUE(cache.find("p0"));
  EXPECT_EQ(cache.find("p0")->bytes[0], 2);

  cache.store("newest", binaryOf(3));
  EXPECT_EQ(cache.size(), bound);
  EXPECT_FALSE(cache.find("p0")) << "stored longest ago";
  EXPECT_TRUE(cache.find("p1"));
  EXPECT_TRUE(cache.find("newest"));

  cache.forget("p1");
  cache.forget("never stored");
  EXPECT_FALSE(cache.find("p1"));
  EXPECT_EQ(cache.size(), bound - 1);
  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_FALSE(cache.find("newest"));
}

}  // namespace
