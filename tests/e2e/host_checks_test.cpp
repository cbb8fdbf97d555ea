// The host's own checks must be able to fail: every kind of state a plug-in
// could leave behind is reported, and every kind of GL object is counted.
#include <GL/glew.h>

#include <cstdio>
#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "e2e_host.h"

namespace {

using namespace ffhost;

// One way to dirty the context and the way to undo it. The cases run one after another on the same
// context, so restore must bring back exactly the state that was captured as expected, or the
// following case starts from a dirty baseline.
struct LeftState {
  const char* what;
  std::function<void()> dirty;
  std::function<void()> restore;
  const char* reported;  // part of the violation text
};

// Builds the smallest program that can be made current: glUseProgram refuses a program that has
// not linked, which would leave a GL error instead of a bound program. The caller owns the
// returned name.
GLuint linkedProgram() {
  const char* vs = "#version 410 core\nvoid main() { gl_Position = vec4(0.0); }\n";
  const char* fs = "#version 410 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
  const GLuint program = glCreateProgram();
  for (auto [type, text] : {std::pair{GL_VERTEX_SHADER, vs}, std::pair{GL_FRAGMENT_SHADER, fs}}) {
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    glAttachShader(program, shader);
    // Deleting an attached shader only marks it; it goes away with the program, so glDeleteProgram
    // alone cleans up both shaders.
    glDeleteShader(shader);
  }
  glLinkProgram(program);
  return program;
}

// True if at least one violation contains the text. Other violations in the list don't matter,
// since a single piece of leftover state may be reported in more than one way.
bool mentions(const std::vector<std::string>& violations, const std::string& text) {
  for (const std::string& v : violations)
    if (v.find(text) != std::string::npos) return true;
  return false;
}

TEST(HostChecks, ContractCheckReportsEveryKindOfLeftoverState) {
  E2E_REQUIRE_PLUGIN();
  const Framebuffer host = Framebuffer::create(8, 8);
  const Framebuffer other = Framebuffer::create(8, 8);
  GLuint texture = 0, buffer = 0, vertexArray = 0;
  glGenTextures(1, &texture);
  glGenBuffers(1, &buffer);
  glGenVertexArrays(1, &vertexArray);
  const GLuint program = linkedProgram();
  // GL_FRAMEBUFFER sets the draw and the read binding together, so both start at host. The bind
  // and the viewport must come before the capture, because every case below is compared with, and
  // restored to, these values.
  glBindFramebuffer(GL_FRAMEBUFFER, host.name());
  glViewport(0, 0, 8, 8);
  const HostBinding expected = captureHostBinding();
  // The baseline has to be clean first. Otherwise a case could find its text in a violation that
  // it did not cause.
  ASSERT_TRUE(checkContract(expected).empty());

  // These helpers return closures that run later, from the table. The inner lambdas copy their
  // arguments, because the parameters are gone by the time the closure is called.
  auto enable = [](GLenum cap) { return [cap] { glEnable(cap); }; };
  auto disable = [](GLenum cap) { return [cap] { glDisable(cap); }; };
  auto bindBuffer = [buffer](GLenum target) { return [=] { glBindBuffer(target, buffer); }; };
  auto unbindBuffer = [](GLenum target) { return [=] { glBindBuffer(target, 0); }; };
  // Each row gives a label, the dirtying step, its undo and the text that must appear. The frame
  // buffer rows capture host and other by reference, so both must outlive the loop.
  const LeftState cases[] = {
      {"program", [=] { glUseProgram(program); }, [] { glUseProgram(0); }, "program"},
      {"active unit", [] { glActiveTexture(GL_TEXTURE3); }, [] { glActiveTexture(GL_TEXTURE0); },
       "active texture unit"},
      {"texture on unit 0", [=] { glBindTexture(GL_TEXTURE_2D, texture); },
       [] { glBindTexture(GL_TEXTURE_2D, 0); }, "unit 0"},
      {"texture on the last unit",
       [=] {
         // The unit count is asked of the driver because the highest unit differs between systems:
         // with 80 units the last is GL_TEXTURE0 + 79. A check that looked only at the first few
         // units would miss this binding.
         GLint units = 0;
         glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
         glActiveTexture(GL_TEXTURE0 + units - 1);
         glBindTexture(GL_TEXTURE_2D, texture);
         // Going back to unit 0 leaves the texture binding as the only leftover; otherwise the
         // active unit would be wrong as well.
         glActiveTexture(GL_TEXTURE0);
       },
       [] {
         GLint units = 0;
         glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
         glActiveTexture(GL_TEXTURE0 + units - 1);
         glBindTexture(GL_TEXTURE_2D, 0);
         glActiveTexture(GL_TEXTURE0);
       },
       "left bound on unit"},
      {"array buffer", bindBuffer(GL_ARRAY_BUFFER), unbindBuffer(GL_ARRAY_BUFFER), "array buffer"},
      {"uniform buffer", bindBuffer(GL_UNIFORM_BUFFER), unbindBuffer(GL_UNIFORM_BUFFER),
       "uniform buffer"},
      {"pixel pack buffer", bindBuffer(GL_PIXEL_PACK_BUFFER), unbindBuffer(GL_PIXEL_PACK_BUFFER),
       "pixel pack buffer"},
      {"pixel unpack buffer", bindBuffer(GL_PIXEL_UNPACK_BUFFER),
       unbindBuffer(GL_PIXEL_UNPACK_BUFFER), "pixel unpack buffer"},
      {"vertex array", [=] { glBindVertexArray(vertexArray); }, [] { glBindVertexArray(0); },
       "vertex array"},
      {"element buffer in a vertex array",
       [=] {
         // The element buffer binding is stored in the vertex array, so the vertex array has to be
         // bound first for the buffer to land in it.
         glBindVertexArray(vertexArray);
         glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
       },
       [] {
         // The reverse order matters: once the vertex array is unbound, this call would no longer
         // reach its element buffer, and the buffer would stay recorded in it.
         glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
         glBindVertexArray(0);
       },
       "element array buffer"},
      {"blend", enable(GL_BLEND), disable(GL_BLEND), "GL_BLEND"},
      {"depth test", enable(GL_DEPTH_TEST), disable(GL_DEPTH_TEST), "GL_DEPTH_TEST"},
      {"scissor", enable(GL_SCISSOR_TEST), disable(GL_SCISSOR_TEST), "GL_SCISSOR_TEST"},
      {"cull face", enable(GL_CULL_FACE), disable(GL_CULL_FACE), "GL_CULL_FACE"},
      {"draw frame buffer", [&] { glBindFramebuffer(GL_DRAW_FRAMEBUFFER, other.name()); },
       [&] { glBindFramebuffer(GL_DRAW_FRAMEBUFFER, host.name()); }, "draw frame buffer"},
      {"read frame buffer", [&] { glBindFramebuffer(GL_READ_FRAMEBUFFER, other.name()); },
       [&] { glBindFramebuffer(GL_READ_FRAMEBUFFER, host.name()); }, "read frame buffer"},
      {"viewport", [] { glViewport(1, 0, 8, 8); }, [] { glViewport(0, 0, 8, 8); }, "viewport"},
      {"pending GL error", [] { glBindTexture(GL_TEXTURE_2D, 0xFFFFFFu); }, [] {}, "GL error"},
  };
  for (const LeftState& c : cases) {
    SCOPED_TRACE(c.what);
    c.dirty();
    const std::vector<std::string> violations = checkContract(expected);
    EXPECT_TRUE(mentions(violations, c.reported)) << violations.size() << " violations";
    // For the pending GL error this does nothing. The check above must already have taken the
    // error off the queue, or the next expectation fails.
    c.restore();
    EXPECT_TRUE(checkContract(expected).empty());
  }
  // The classifier works on the violation text alone, so these two strings pin the wording that it
  // tells apart.
  EXPECT_TRUE(isGlErrorViolation("GL error 0x0500 left pending"));
  EXPECT_FALSE(isGlErrorViolation("program 3 left bound"));

  // By now every case has been undone and none of these objects is bound, so the deletes take
  // effect at once.
  glDeleteProgram(program);
  glDeleteVertexArrays(1, &vertexArray);
  glDeleteBuffers(1, &buffer);
  glDeleteTextures(1, &texture);
}

// Takes a count, makes one object of each of nine kinds, counts again, deletes them and counts a
// third time. Each kind is compared on its own, so a kind that is missed can't be hidden by
// another that is counted twice.
TEST(HostChecks, ObjectCountSeesEveryKind) {
  E2E_REQUIRE_PLUGIN();
  const GlObjectCounts before = countGlObjects();
  GLuint texture, framebuffer, renderbuffer, buffer, vertexArray, query, sampler;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);  // names become objects when first bound
  glBindTexture(GL_TEXTURE_2D, 0);
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glGenRenderbuffers(1, &renderbuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glGenVertexArrays(1, &vertexArray);
  glBindVertexArray(vertexArray);
  glBindVertexArray(0);
  glGenQueries(1, &query);
  // A query has no bind call; beginning it is what turns the generated name into an object. It is
  // ended straight away so that no query stays active.
  glBeginQuery(GL_TIME_ELAPSED, query);
  glEndQuery(GL_TIME_ELAPSED);
  glGenSamplers(1, &sampler);
  glBindSampler(0, sampler);
  glBindSampler(0, 0);
  // Programs and shaders exist as soon as they are created, so neither needs a bind, source text
  // or a link to be counted.
  const GLuint program = glCreateProgram();
  const GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);

  const GlObjectCounts during = countGlObjects();
  EXPECT_EQ(during.textures, before.textures + 1);
  EXPECT_EQ(during.framebuffers, before.framebuffers + 1);
  EXPECT_EQ(during.renderbuffers, before.renderbuffers + 1);
  EXPECT_EQ(during.buffers, before.buffers + 1);
  EXPECT_EQ(during.vertexArrays, before.vertexArrays + 1);
  EXPECT_EQ(during.queries, before.queries + 1);
  EXPECT_EQ(during.samplers, before.samplers + 1);
  EXPECT_EQ(during.programs, before.programs + 1);
  EXPECT_EQ(during.shaders, before.shaders + 1);
  // Seven generated objects plus the program and the shader make nine.
  EXPECT_EQ(during.total(), before.total() + 9);

  glDeleteShader(shader);
  glDeleteProgram(program);
  glDeleteSamplers(1, &sampler);
  glDeleteQueries(1, &query);
  glDeleteVertexArrays(1, &vertexArray);
  glDeleteBuffers(1, &buffer);
  glDeleteRenderbuffers(1, &renderbuffer);
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteTextures(1, &texture);
  // Compares the whole set of counts, so a deleted object that is still counted in any kind would
  // show here.
  EXPECT_EQ(countGlObjects(), before);
}

// A long session hands out names far past any fixed bound (Mesa never hands a
// deleted name out again): objects made after that must still be counted.
TEST(HostChecks, ObjectCountSeesNamesPastAnyFixedBound) {
  E2E_REQUIRE_PLUGIN();
  const GlObjectCounts before = countGlObjects();
  // Each round uses up one texture name and one shader name and leaves no object behind, so the
  // counts should not move while the names may climb by up to 20000.
  for (int i = 0; i < 20000; ++i) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glDeleteTextures(1, &name);
    // Programs and shaders draw their names from one shared space in GL, so using up shader names
    // also pushes up the name of the program created below.
    glDeleteShader(glCreateShader(GL_VERTEX_SHADER));
  }
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glBindTexture(GL_TEXTURE_2D, 0);
  const GLuint program = glCreateProgram();
  const GlObjectCounts during = countGlObjects();
  // The name is printed on failure because how high it got depends on whether the driver hands out
  // deleted names again.
  EXPECT_EQ(during.textures, before.textures + 1) << "texture name " << texture;
  EXPECT_EQ(during.programs, before.programs + 1) << "program name " << program;
  glDeleteProgram(program);
  glDeleteTextures(1, &texture);
  EXPECT_EQ(countGlObjects(), before);
}

// Pictures go up and come back upright, and a padded texture holds the
// picture in its lower-left corner with the loud colour around it.
TEST(HostChecks, TexturesAndFrameBuffersRoundTripUpright) {
  E2E_REQUIRE_PLUGIN();
  // Width and height differ, and the padding is three columns on the right and one row on top, so
  // swapped axes or a flipped picture can't pass unnoticed.
  const Image picture = makeTestPicture(5, 3, TestPattern::Detailed);
  const InputTexture input = InputTexture::fromImage(picture, 8, 4);
  EXPECT_EQ(input.record().Width, 5u);
  EXPECT_EQ(input.record().Height, 3u);
  EXPECT_EQ(input.record().HardwareWidth, 8u);
  EXPECT_EQ(input.record().HardwareHeight, 4u);

  // Attach the input texture to a frame buffer to read it back as GL stores it.
  GLuint fb = 0;
  glGenFramebuffers(1, &fb);
  glBindFramebuffer(GL_FRAMEBUFFER, fb);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                         input.record().Handle, 0);
  std::vector<uint8_t> stored(8 * 4 * 4);
  // A row here is 8 * 4 = 32 bytes, so an alignment of 1 and the GL default of 4 give the same
  // layout. The default is put back afterwards so that later reads are not affected.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, 8, 4, GL_RGBA, GL_UNSIGNED_BYTE, stored.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // This deletes only the frame buffer; the attached texture still belongs to input.
  glDeleteFramebuffers(1, &fb);
  // Traced through: stored texel (1, 0) must equal picture.at(1, 2), and (1, 2) must equal
  // picture.at(1, 0). Texel (5, 0) is past the picture's width and (1, 3) past its height, so both
  // must be padding.
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) {
      const uint8_t* p = &stored[(y * 8 + x) * 4];
      const Rgba8 got{p[0], p[1], p[2], p[3]};
      // GL row 0 is the bottom row: the picture's last row.
      const Rgba8 want = (x < 5 && y < 3) ? picture.at(x, 2 - y) : kPaddingColour;
      EXPECT_EQ(got, want) << "texel (" << x << ", " << y << ")";
    }
  }

  // Four different channel values make swapped channels visible. The second fill uses other
  // values, so a read that returned the first contents would fail.
  const Framebuffer output = Framebuffer::create(4, 2, Rgba8{1, 2, 3, 4});
  EXPECT_TRUE(e2e::allPixels(output.read(), Rgba8{1, 2, 3, 4}));
  output.fill(Rgba8{9, 8, 7, 6});
  EXPECT_TRUE(e2e::allPixels(output.read(), Rgba8{9, 8, 7, 6}));
}

}  // namespace

namespace {

// Uses no GL. The comparison is exact because PNG is lossless, and the same bytes go once through
// the file loader and once through the memory decoder.
TEST(HostChecks, PngFilesRoundTripThroughFileAndMemory) {
  const Image picture = makeTestPicture(7, 5, TestPattern::Detailed);
  const std::string path = ::testing::TempDir() + "ffhost_round_trip.png";
  ASSERT_TRUE(writePng(path, picture));
  std::string error;
  const Image fromFile = loadImage(path, &error);
  ASSERT_FALSE(fromFile.empty()) << error;
  EXPECT_EQ(fromFile.pixels, picture.pixels);

  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  // 64 KiB is ample for this picture, whose raw pixels take 7 * 5 * 4 = 140 bytes. The vector is
  // then cut to the number of bytes actually read, so the decoder is not given trailing zeros.
  std::vector<uint8_t> bytes(1 << 16);
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
  std::fclose(f);
  const Image fromMemory = decodeImage(bytes.data(), bytes.size(), &error);
  ASSERT_FALSE(fromMemory.empty()) << error;
  EXPECT_EQ(fromMemory.width, 7);
  EXPECT_EQ(fromMemory.height, 5);
  EXPECT_EQ(fromMemory.pixels, picture.pixels);
  std::remove(path.c_str());

  // A failed load must return an empty image and also say why.
  EXPECT_TRUE(loadImage(path + ".missing", &error).empty());
  EXPECT_FALSE(error.empty());
}

// Premultiplying and back keeps colours where alpha leaves enough precision.
TEST(HostChecks, PremultiplyAndBack) {
  // One colour at three alphas: opaque, where nothing may change; half, where rounding shows; and
  // zero, where the colour is lost.
  Image straight(3, 1);
  straight.set(0, 0, {200, 100, 50, 255});
  straight.set(1, 0, {200, 100, 50, 128});
  straight.set(2, 0, {200, 100, 50, 0});
  const Image pm = premultiplied(straight);
  EXPECT_EQ(pm.at(0, 0), (Rgba8{200, 100, 50, 255}));
  EXPECT_EQ(pm.at(1, 0), (Rgba8{100, 50, 25, 128}));  // round(c * 128 / 255)
  // Alpha 0 scales every channel to 0, so the original colour can't be recovered. The way back
  // must give zeros rather than divide by the alpha.
  EXPECT_EQ(pm.at(2, 0), (Rgba8{0, 0, 0, 0}));
  const Image back = unpremultiplied(pm);
  EXPECT_EQ(back.at(0, 0), straight.at(0, 0));
  // The other channels round up to their old values: 50 * 255 / 128 = 99.6 gives 100, and 25 * 255
  // / 128 = 49.8 gives 50.
  EXPECT_EQ(back.at(1, 0), (Rgba8{199, 100, 50, 128}));  // round(100 * 255 / 128) = 199
  EXPECT_EQ(back.at(2, 0), (Rgba8{0, 0, 0, 0}));
}

// The premultiplied check names the first pixel, top row first, whose colour
// is above its alpha in any channel; colour equal to alpha is still valid.
TEST(HostChecks, ColourAboveAlphaIsFoundWhereItIs) {
  struct Case {
    const char* what;
    Rgba8 odd;  // placed at (2, 1) of an otherwise valid picture
    bool found;
  };
  // The values sit right at the limit: 90 against alpha 90 is valid, 91 is not. Only one channel
  // is too high in each bad case, so a search that skipped a channel would miss it.
  const Case cases[] = {
      {"colour equal to alpha", {90, 90, 90, 90}, false},
      {"transparent black", {0, 0, 0, 0}, false},
      {"red above alpha", {91, 0, 0, 90}, true},
      {"green above alpha", {0, 91, 0, 90}, true},
      {"blue above alpha", {0, 0, 1, 0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every channel of the fill is below its alpha of 60, so only the pixel set next can be
    // reported.
    Image picture(4, 3, Rgba8{40, 30, 20, 60});
    picture.set(2, 1, c.odd);
    const ColourAboveAlpha bad = findColourAboveAlpha(picture);
    EXPECT_EQ(bad.found(), c.found);
    // The assertion helper must agree with the search: it passes exactly when nothing is found.
    EXPECT_EQ(static_cast<bool>(e2e::validPremultiplied(picture)), !c.found);
    // Position and colour are checked only for a hit.
    if (!c.found) continue;
    EXPECT_EQ(bad.x, 2);
    EXPECT_EQ(bad.y, 1);
    EXPECT_EQ(bad.colour, c.odd);
    EXPECT_NE(bad.describe(picture).find("pixel (2, 1 from top) of the 4x3 picture"),
              std::string::npos)
        << bad.describe(picture);
  }
  // Of two, the first in reading order.
  Image twice(3, 2, Rgba8{});
  // The later pixel in reading order is set first. A search by columns, or from the bottom row up,
  // would reach (0, 1) before (2, 0) and fail here.
  twice.set(0, 1, Rgba8{9, 0, 0, 1});
  twice.set(2, 0, Rgba8{0, 9, 0, 1});
  const ColourAboveAlpha first = findColourAboveAlpha(twice);
  EXPECT_EQ(first.x, 2);
  EXPECT_EQ(first.y, 0);
}

// A session that cannot load its plug-in says so with the path and the
// system's reason, and gives nothing back.
TEST(HostChecks, SessionNamesTheFileItCannotLoad) {
  E2E_REQUIRE_PLUGIN();
  // Two different failures are tried: a path where no file was written, and a file that exists but
  // holds plain text, so the loader can open it but not use it.
  const std::string notALibrary = ::testing::TempDir() + "zv_not_a_library.txt";
  std::FILE* file = std::fopen(notALibrary.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs("plain text\n", file);
  std::fclose(file);
  const std::string missing = ::testing::TempDir() + "zv_no_such_plugin.so";
  for (const std::string& path : {missing, notALibrary}) {
    SCOPED_TRACE(path);
    std::string error;
    EXPECT_EQ(HostSession::open(path, {}, &error), nullptr);
    // rfind with position 0 can match only at the start, so this tests that the message begins
    // with the prefix. The size check after it then requires some text to follow.
    EXPECT_EQ(error.rfind("cannot load " + path + ": ", 0), 0u) << error;
    EXPECT_GT(error.size(), ("cannot load " + path + ": ").size()) << "no reason given";
  }
  std::remove(notALibrary.c_str());
  e2e::makeHostContextCurrent();  // the failed sessions made and ended contexts of their own
}

}  // namespace
