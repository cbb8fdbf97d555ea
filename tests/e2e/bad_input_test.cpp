// A host can send anything: null pointers, indices past the end, codes from
// FreeFrame 1.x or from nowhere, instance calls without an instance, values
// that are not numbers, viewports of no size or absurd size. The plug-in must
// answer each with FF_FAIL (or a sane documented value), leave the context as
// it found it, and carry on working.
#include <GL/glew.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e_host.h"

namespace {

using namespace ffhost;

// What a row accepts as an answer. The kind picks the comparison that meets() makes, and the
// values matter for UIntOneOf alone; the pointer kinds and Anything leave the list empty.
struct Expect {
  enum Kind { UIntOneOf, NullPointer, FailPointer, NullOrFailPointer, Anything } kind = UIntOneOf;
  std::vector<uint32_t> values;
};
// The strict refusal: FF_FAIL and no other number passes.
Expect fail() { return {Expect::UIntOneOf, {ffgl::kFail}}; }
// FF_FAIL, or one of the given values that also tells the host "nothing here".
Expect failOr(uint32_t value) { return {Expect::UIntOneOf, {ffgl::kFail, value}}; }
// For questions whose proper answer is an ordinary value even when the subject is unknown: an
// unknown capability must be answered kFalse, and FF_FAIL would not pass here.
Expect exactly(uint32_t value) { return {Expect::UIntOneOf, {value}}; }
// For calls with several defensible answers. The visibility of parameter 21 may come back as a
// failure, as false or as true, but not as some fourth number.
Expect oneOf(std::vector<uint32_t> values) { return {Expect::UIntOneOf, std::move(values)}; }
// Stricter than nullOrFailPointer(): FF_FAIL as a pointer value does not pass, since a host that
// tests for null alone would read text through it.
Expect nullPointer() { return {Expect::NullPointer, {}}; }
// For instantiation, which returns its failure in the pointer member; here a null result counts as
// wrong.
Expect failPointer() { return {Expect::FailPointer, {}}; }
// A text look-up without an instance: null, or FF_FAIL as a pointer value.
Expect nullOrFailPointer() { return {Expect::NullOrFailPointer, {}}; }
// Accepts whatever comes back. Such a row still tests something: the process must live through the
// call, and the context check after it applies as usual.
Expect survives() { return {Expect::Anything, {}}; }

// One row of the table: a raw call and the answers it may have. Rows are aggregates filled in
// member order, so a new member belongs at the end with a default, or the existing rows shift.
struct BadCall {
  std::string what;
  uint32_t code;
  ffgl::Mixed input;
  bool withInstance;  // the live instance, else a null instance pointer
  Expect expect;
  // Minus one means no check. The non-finite rows set it, because a plug-in could return FF_FAIL
  // and yet have stored the value.
  int unchangedParameter = -1;  // a parameter whose value must survive the call
};

// Rows that run in order in one test on one live instance, so whatever an earlier row changes is
// still in force for the later ones. The name is also the test's parameter and the end of its full
// name.
struct Group {
  std::string name;
  std::vector<BadCall> calls;
};

// For calls that take no input. The bits equal those of index(0); the separate name tells the
// reader that the number carries no meaning.
ffgl::Mixed none() { return mixedUInt(0); }
ffgl::Mixed index(uint32_t i) { return mixedUInt(i); }
ffgl::Mixed ptr(const void* p) { return mixedPointer(p); }
ffgl::Mixed nullPtr() { return mixedPointer(nullptr); }

// Passes a float as its integer bit pattern. A signalling NaN that travelled as a float could be
// turned into a quiet one on the way, and the row would then test another value.
ffgl::Mixed floatBits(uint32_t bits) { return mixedUInt(bits); }

// IEEE single precision: an exponent of all ones with a non-zero fraction is a NaN. The top
// fraction bit makes it quiet (0x7FC00000); with that bit clear it signals (0x7F800001). The sign
// bit turns 0x7FC00000 into 0xFFC00000.
const uint32_t kNaN = 0x7FC00000u, kSignallingNaN = 0x7F800001u, kNegativeNaN = 0xFFC00000u;
// The same all-ones exponent with a zero fraction is an infinity, so a check for NaN alone lets
// these two through.
const uint32_t kInf = 0x7F800000u, kNegInf = 0xFF800000u;

// Everything the rows point at lives here, for the life of the process.
struct Records {
  // Reached only by the set-time row that has no instance; the closing frames of the test pass
  // their own times.
  double time = 2.5;
  ffgl::Viewport normal{0, 0, 64, 48};
  // One zero side is tested as well as two, so a plug-in that refuses only when both are zero is
  // caught.
  ffgl::Viewport zero{0, 0, 0, 0}, zeroWidth{0, 0, 0, 64}, zeroHeight{0, 0, 64, 0};
  // Sizes that upset 32-bit arithmetic: 65536 x 65536 is 2^32 pixels, which wraps to 0, and 2^31-1
  // pixels at four bytes each no longer fit. The far corner is -16 when read as signed, and
  // 0xFFFFFFF0 + 64 wraps to 48.
  ffgl::Viewport big{0, 0, 65536, 65536}, allOnes{0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu},
      tall{0, 0, 1, 0x7FFFFFFFu}, wide{0, 0, 0x7FFFFFFFu, 1},
      farAway{0xFFFFFFF0u, 0xFFFFFFF0u, 64, 48};
  // A valid record for the row without an instance. Its 5 differs from the 7 the test gives
  // Layers, so a call that reached the live instance anyway would show in the closing check.
  ffgl::SetParameterRecord setValid{0, mixedFloat(5.0f)};
  // The last parameter is 20, so 21 is the first index past the end and catches a bound written
  // with <= in place of <.
  ffgl::SetParameterRecord setPastEnd{21, mixedFloat(0.5f)};
  // The largest index catches a check that adds one first (0xFFFFFFFF + 1 wraps to 0) or that
  // compares as signed, where it reads as -1.
  ffgl::SetParameterRecord setMaxIndex{0xFFFFFFFFu, mixedFloat(0.5f)};
  // The rows aim at three parameters: 0 is Layers, 6 is Mix and 20 is Render_Scale. The FF_FAIL
  // pattern is itself a NaN; once stored, reading the parameter back could not be told from a
  // failed call.
  ffgl::SetParameterRecord layersNaN{0, floatBits(kNaN)}, layersSignallingNaN{0, floatBits(kSignallingNaN)},
      layersNegativeNaN{0, floatBits(kNegativeNaN)}, layersFailBits{0, floatBits(ffgl::kFail)},
      layersInf{0, floatBits(kInf)}, layersNegInf{0, floatBits(kNegInf)},
      mixNaN{6, floatBits(kNaN)}, mixInf{6, floatBits(kInf)},
      renderScaleNaN{20, floatBits(kNaN)}, renderScaleNegInf{20, floatBits(kNegInf)};
  // Parameter 20 has four options, 0 to 3, so option 4 is the first one missing. A plain parameter
  // has no element 1.
  ffgl::ParameterElementRef elementPastEnd{21, 0}, optionPastEnd{20, 4}, plainSecond{0, 1},
      elementMax{0xFFFFFFFFu, 0xFFFFFFFFu};
  // The valid record is for the row without an instance, where the missing instance must be the
  // only ground for refusal.
  ffgl::SetParameterElementRecord setElementPastEnd{21, 0, mixedFloat(1.0f)},
      setOptionPastEnd{20, 4, mixedFloat(1.0f)}, setElementValid{20, 1, mixedFloat(1.0f)};
  ffgl::RangeQuery rangePastEnd{21, 0.0f, 0.0f}, rangeMax{0xFFFFFFFFu, 0.0f, 0.0f};
  // Shared by the string requests below. They announce 31 of its 32 bytes, so a terminator written
  // just after the announced length still lands inside the array.
  char text[32] = {};
  // The null address and the zero length each come with an otherwise valid request, so that a
  // refusal can have only that one cause.
  ffgl::StringRequest namePastEnd{21, text, 31}, nameNullAddress{0, nullptr, 31},
      nameZeroLength{0, text, 0}, nameValid{0, text, 31};
  ffgl::BeatInfo beat{120.0f, 0.5f};
  ffgl::HostInfo hostInfo{"ffhost", "1.0"}, hostInfoNulls{nullptr, nullptr};
  ffgl::ParameterEvents events{0, nullptr};
  // Placeholder: the test copies the real input texture's record in here before it runs the rows.
  ffgl::TextureInfo texture{0, 0, 0, 0, 0};
  // Points at the member above, so assigning to texture changes what frame delivers. A copy of
  // Records would still point into the original, which is why it is handed round by reference.
  ffgl::TextureInfo* textures[1] = {&texture};
  // One input texture; HostFBO is filled in by the test, once its frame buffer exists.
  ffgl::ProcessOpenGLRecord frame{1, textures, 0};
  // The test gives this one a real texture handle but leaves the sizes at zero, so the row is
  // about the sizes and not about a missing texture.
  ffgl::TextureInfo emptyTexture{0, 0, 0, 0, 0};
  ffgl::TextureInfo* emptyTextures[1] = {&emptyTexture};
  ffgl::ProcessOpenGLRecord emptyFrame{1, emptyTextures, 0};
};

// The table, in groups; each group runs as its own test, so a crash in one
// cannot hide the answers of the others.
std::vector<Group> badCalls(Records& r) {
  using namespace ffgl;
  // Short names keep a row on one line. N passes a null instance pointer, also for the calls that
  // need no instance, such as names and defaults.
  const bool I = true, N = false;  // with the live instance / with a null instance
  // Columns: label, function code, input, instance or not, accepted answers and, where given, the
  // parameter that must not change. The rows store addresses inside r and read nothing through
  // them, so the table can be built before the textures are filled in.
  return {
      {"NullPointers", {
      {"instantiate, null viewport", kInstantiateGL, nullPtr(), N, failPointer()},
      {"element name, null", kGetParameterElementName, nullPtr(), N, nullPointer()},
      {"element value, null", kGetParameterElementValue, nullPtr(), N, fail()},
      {"range, null", kGetRange, nullPtr(), N, fail()},
      {"group, null", kGetParamGroup, nullPtr(), N, fail()},
      {"group, null address", kGetParamGroup, ptr(&r.nameNullAddress), N, fail()},
      {"group, zero length", kGetParamGroup, ptr(&r.nameZeroLength), N, fail()},
      {"thumbnail, null", kGetThumbnail, nullPtr(), N, fail()},
      {"set parameter, null", kSetParameter, nullPtr(), I, fail()},
      {"process, null record", kProcessOpenGL, nullPtr(), I, fail()},
      {"set time, null", kSetTime, nullPtr(), I, fail()},
      {"resize, null", kResize, nullPtr(), I, fail()},
      {"set element value, null", kSetParameterElementValue, nullPtr(), I, fail()},
      {"beat info, null", kSetBeatInfo, nullPtr(), I, fail()},
      {"host info, null", kSetHostInfo, nullPtr(), I, failOr(kSuccess)},  // nothing to store
      {"host info, null strings", kSetHostInfo, ptr(&r.hostInfoNulls), I, survives()},
      {"parameter events, null", kGetParameterEvents, nullPtr(), I, fail()},
      {"display name, null", kGetParamDisplayName, nullPtr(), I, fail()},
      {"display name, null address", kGetParamDisplayName, ptr(&r.nameNullAddress), I, fail()},
      {"display name, zero length", kGetParamDisplayName, ptr(&r.nameZeroLength), I, fail()},

      }},
      {"IndicesPastTheEnd", {
      {"name 21", kGetParameterName, index(21), N, nullPointer()},
      {"name max", kGetParameterName, index(0xFFFFFFFFu), N, nullPointer()},
      {"default 21", kGetParameterDefault, index(21), N, fail()},
      {"default max", kGetParameterDefault, index(0xFFFFFFFFu), N, fail()},
      {"type 21", kGetParameterType, index(21), N, fail()},
      {"type max", kGetParameterType, index(0xFFFFFFFFu), N, fail()},
      {"element count 21", kGetNumParameterElements, index(21), N, failOr(0)},
      {"usage 21", kGetParameterUsage, index(21), N, failOr(kUsageStandard)},
      {"visibility 21", kGetParameterVisibility, index(21), N, oneOf({kFail, kFalse, kTrue})},
      {"element name of parameter 21", kGetParameterElementName, ptr(&r.elementPastEnd), N, nullPointer()},
      {"element name 4 of a 4-option parameter", kGetParameterElementName, ptr(&r.optionPastEnd), N, nullPointer()},
      {"element name 1 of a plain parameter", kGetParameterElementName, ptr(&r.plainSecond), N, nullPointer()},
      {"element name max/max", kGetParameterElementName, ptr(&r.elementMax), N, nullPointer()},
      {"element value of parameter 21", kGetParameterElementValue, ptr(&r.elementPastEnd), N, fail()},
      {"element value 4 of a 4-option parameter", kGetParameterElementValue, ptr(&r.optionPastEnd), N, fail()},
      {"range 21", kGetRange, ptr(&r.rangePastEnd), N, fail()},
      {"range max", kGetRange, ptr(&r.rangeMax), N, fail()},
      {"group 21", kGetParamGroup, ptr(&r.namePastEnd), N, fail()},
      {"unknown capability", kGetPluginCaps, index(9999), N, exactly(kFalse)},
      {"display text 21", kGetParameterDisplay, index(21), I, nullPointer()},
      {"set parameter 21", kSetParameter, ptr(&r.setPastEnd), I, fail()},
      {"set parameter max", kSetParameter, ptr(&r.setMaxIndex), I, fail()},
      {"get parameter 21", kGetParameter, index(21), I, fail()},
      {"get parameter max", kGetParameter, index(0xFFFFFFFFu), I, fail()},
      {"set element value of parameter 21", kSetParameterElementValue, ptr(&r.setElementPastEnd), I, fail()},
      {"set element value 4 of a 4-option parameter", kSetParameterElementValue, ptr(&r.setOptionPastEnd), I, fail()},
      {"display name 21", kGetParamDisplayName, ptr(&r.namePastEnd), I, fail()},
      {"input status of input 1", kGetInputStatus, index(1), I, failOr(kInputNotInUse)},
      {"input status of input max", kGetInputStatus, index(0xFFFFFFFFu), I, failOr(kInputNotInUse)},
      {"enable unknown capability", kEnablePluginCap, index(9999), I, fail()},

      }},
      {"LegacyAndUnknownCodes", {
      {"1.x initialise", kLegacyInitialise, none(), N, fail()},
      {"1.x process frame", kLegacyProcessFrame, nullPtr(), N, fail()},
      {"1.x instantiate", kLegacyInstantiate, nullPtr(), N, fail()},
      {"1.x deinstantiate", kLegacyDeinstantiate, none(), N, fail()},
      {"1.x process frame copy", kLegacyProcessFrameCopy, nullPtr(), N, fail()},
      {"1.x process frame, on an instance", kLegacyProcessFrame, nullPtr(), I, fail()},
      {"1.x deinstantiate, on an instance", kLegacyDeinstantiate, none(), I, fail()},
      {"1.x process frame copy, on an instance", kLegacyProcessFrameCopy, nullPtr(), I, fail()},
      {"code 24", 24, none(), N, fail()},
      {"code 30", 30, none(), N, fail()},
      {"code 52", 52, none(), N, fail()},
      {"code 52, on an instance", 52, none(), I, fail()},
      {"code 1000", 1000, none(), N, fail()},
      {"code 0xFFFFFFFF", 0xFFFFFFFFu, none(), N, fail()},

      }},
      {"InstanceCallsWithoutInstance", {
      {"display text, no instance", kGetParameterDisplay, index(0), N, nullOrFailPointer()},
      {"set parameter, no instance", kSetParameter, ptr(&r.setValid), N, fail()},
      {"get parameter, no instance", kGetParameter, index(0), N, fail()},
      {"input status, no instance", kGetInputStatus, index(0), N, fail()},
      {"process, no instance", kProcessOpenGL, ptr(&r.frame), N, fail()},
      {"deinstantiate, no instance", kDeinstantiateGL, none(), N, fail()},
      {"set time, no instance", kSetTime, ptr(&r.time), N, fail()},
      {"connect, no instance", kConnect, none(), N, fail()},
      {"disconnect, no instance", kDisconnect, none(), N, fail()},
      {"resize, no instance", kResize, ptr(&r.normal), N, fail()},
      {"set element value, no instance", kSetParameterElementValue, ptr(&r.setElementValid), N, fail()},
      {"beat info, no instance", kSetBeatInfo, ptr(&r.beat), N, fail()},
      {"host info, no instance", kSetHostInfo, ptr(&r.hostInfo), N, fail()},
      {"sample rate, no instance", kSetSampleRate, index(44100), N, fail()},
      {"parameter events, no instance", kGetParameterEvents, ptr(&r.events), N, fail()},
      {"enable capability, no instance", kEnablePluginCap, index(kCapSetTime), N, fail()},
      {"display name, no instance", kGetParamDisplayName, ptr(&r.nameValid), N, fail()},

      }},
      {"NonFiniteValues", {
      {"Layers = NaN", kSetParameter, ptr(&r.layersNaN), I, fail(), 0},
      {"Layers = signalling NaN", kSetParameter, ptr(&r.layersSignallingNaN), I, fail(), 0},
      {"Layers = negative NaN", kSetParameter, ptr(&r.layersNegativeNaN), I, fail(), 0},
      {"Layers = bits 0xFFFFFFFF", kSetParameter, ptr(&r.layersFailBits), I, fail(), 0},
      {"Layers = +inf", kSetParameter, ptr(&r.layersInf), I, fail(), 0},
      {"Layers = -inf", kSetParameter, ptr(&r.layersNegInf), I, fail(), 0},
      {"Mix = NaN", kSetParameter, ptr(&r.mixNaN), I, fail(), 6},
      {"Mix = +inf", kSetParameter, ptr(&r.mixInf), I, fail(), 6},
      {"Render_Scale = NaN", kSetParameter, ptr(&r.renderScaleNaN), I, fail(), 20},
      {"Render_Scale = -inf", kSetParameter, ptr(&r.renderScaleNegInf), I, fail(), 20},

      }},
      {"Viewports", {
      {"instantiate 0x0", kInstantiateGL, ptr(&r.zero), N, failPointer()},
      {"instantiate 0x64", kInstantiateGL, ptr(&r.zeroWidth), N, failPointer()},
      {"instantiate 64x0", kInstantiateGL, ptr(&r.zeroHeight), N, failPointer()},
      {"resize 0x0", kResize, ptr(&r.zero), I, fail()},
      {"resize 0x64", kResize, ptr(&r.zeroWidth), I, fail()},
      {"resize 64x0", kResize, ptr(&r.zeroHeight), I, fail()},
      {"instantiate 65536x65536", kInstantiateGL, ptr(&r.big), N, survives()},
      {"instantiate 0xFFFFFFFF square", kInstantiateGL, ptr(&r.allOnes), N, survives()},
      {"instantiate 1 x 2^31-1", kInstantiateGL, ptr(&r.tall), N, survives()},
      {"instantiate 2^31-1 x 1", kInstantiateGL, ptr(&r.wide), N, survives()},
      {"instantiate far away", kInstantiateGL, ptr(&r.farAway), N, survives()},
      {"resize 65536x65536", kResize, ptr(&r.big), I, survives()},
      {"resize 0xFFFFFFFF square", kResize, ptr(&r.allOnes), I, survives()},
      {"resize 1 x 2^31-1", kResize, ptr(&r.tall), I, survives()},
      {"resize 2^31-1 x 1", kResize, ptr(&r.wide), I, survives()},
      {"resize far away", kResize, ptr(&r.farAway), I, survives()},

      }},
      {"Textures", {
      {"process, 0x0 texture", kProcessOpenGL, ptr(&r.emptyFrame), I, survives()},
      }},
  };
}

::testing::AssertionResult meets(const Expect& expect, ffgl::Mixed result) {
  // Numeric answers are compared as 32-bit values and pointer answers as whole pointers; reading
  // the wrong member could accept a pointer whose low half happens to match. The failure text
  // shows the value that came back.
  switch (expect.kind) {
    case Expect::UIntOneOf:
      if (std::find(expect.values.begin(), expect.values.end(), result.UIntValue) !=
          expect.values.end())
        return ::testing::AssertionSuccess();
      return ::testing::AssertionFailure() << "got 0x" << std::hex << result.UIntValue;
    case Expect::NullPointer:
      if (result.PointerValue == nullptr) return ::testing::AssertionSuccess();
      return ::testing::AssertionFailure() << "got pointer " << result.PointerValue;
    case Expect::FailPointer:
      if (result.PointerValue == ffgl::failPointer()) return ::testing::AssertionSuccess();
      return ::testing::AssertionFailure() << "got pointer " << result.PointerValue;
    case Expect::NullOrFailPointer:
      if (result.PointerValue == nullptr || result.PointerValue == ffgl::failPointer())
        return ::testing::AssertionSuccess();
      return ::testing::AssertionFailure() << "got pointer " << result.PointerValue;
    // Nothing to compare; falls out to the success below.
    case Expect::Anything:
      break;
  }
  return ::testing::AssertionSuccess();
}

// True for a result that must be given back with a de-instantiate call. Both forms of refusal are
// ruled out, because rows that accept anything may return either.
bool isInstance(void* p) { return p != nullptr && p != ffgl::failPointer(); }

// Built in place on the first call and never moved, so the pointers in the table stay valid. That
// first call comes from groupNames(), before a test body runs.
Records& records() {
  static Records r;
  return r;
}

// The parameter is a group's name, not its position, so groups can be reordered without changing
// which test is which.
class BadInput : public ::testing::TestWithParam<std::string> {};

// Runs one group against a fresh instance: sets known values, makes the bad calls with checks
// after each, then proves that the instance still renders and still holds those values.
TEST_P(BadInput, FailsCleanlyAndTheInstanceCarriesOn) {
  E2E_REQUIRE_PLUGIN();
  Plugin& p = *e2e::plugin();
  const int w = 64, h = 48;
  const Image picture = makeTestPicture(w, h, TestPattern::Detailed);
  const InputTexture input = InputTexture::fromImage(picture);
  const Framebuffer output = Framebuffer::create(w, h);
  auto instance = p.instantiate(e2e::viewport(w, h));
  ASSERT_NE(instance, nullptr);
  // With Mix at 0 the output should equal the input picture, which the comparison at the end
  // relies on. Layers at 7 is read back there too.
  e2e::setParameter(*instance, "Mix", 0.0f);
  e2e::setParameter(*instance, "Layers", 7.0f);
  e2e::setParameter(*instance, "Render_Scale", 1.0f);

  // The records outlive a single test, so the GL names left by an earlier group are replaced here
  // before a call can use them.
  Records& r = records();
  r.texture = input.record();
  r.frame.HostFBO = r.emptyFrame.HostFBO = output.name();
  r.emptyTexture.Handle = input.record().Handle;
  // Stays empty if no group has the requested name; the assertion below then fails, where an empty
  // loop would have passed.
  std::vector<BadCall> calls;
  for (Group& g : badCalls(r))
    if (g.name == GetParam()) calls = std::move(g.calls);
  ASSERT_FALSE(calls.empty());

  // The host's state while the table runs: its frame buffer and viewport.
  glBindFramebuffer(GL_FRAMEBUFFER, output.name());
  glViewport(0, 0, w, h);
  // A context that is already dirty here would be blamed on the first row, so the test stops at
  // once.
  ASSERT_TRUE(e2e::contextClean());

  // The checks inside are mostly EXPECT, so one wrong answer does not keep the remaining rows from
  // running.
  for (const BadCall& row : calls) {
    SCOPED_TRACE(row.what + " (" + codeName(row.code) + ")");
    uint32_t before = 0;
    // Read afresh for the row, and as bits: a stored NaN would not compare equal to itself as a
    // float. Layers at 7.0 reads 0x40E00000 before and must read the same after.
    if (row.unchangedParameter >= 0)
      before = instance->parameterBits(static_cast<uint32_t>(row.unchangedParameter));

    const ffgl::Mixed result =
        p.call(row.code, row.input, row.withInstance ? instance->handle() : nullptr);
    EXPECT_TRUE(meets(row.expect, result));
    EXPECT_TRUE(e2e::contextClean());

    if (row.unchangedParameter >= 0) {
      EXPECT_EQ(instance->parameterBits(static_cast<uint32_t>(row.unchangedParameter)), before)
          << "the refused value replaced the old one";
    }
    // Both conditions are needed: for other codes the result is no instance, and a refused
    // instantiation leaves nothing to release. The frame's own return value is ignored, but the
    // de-instantiation must succeed even after a failed frame.
    if (row.code == ffgl::kInstantiateGL && isInstance(result.PointerValue)) {
      // An instance made from an absurd viewport may fail its frames but must
      // render or refuse cleanly, and go away cleanly.
      p.call(ffgl::kProcessOpenGL, mixedPointer(&r.frame), result.PointerValue);
      EXPECT_TRUE(e2e::contextClean()) << "frame of the new instance";
      EXPECT_EQ(p.call(ffgl::kDeinstantiateGL, mixedUInt(0), result.PointerValue).UIntValue,
                ffgl::kSuccess);
      EXPECT_TRUE(e2e::contextClean()) << "de-instantiating the new instance";
    }
    // Covers refused and accepted sizes alike, as well as the resize without an instance. The
    // frame may fail, so its result is not looked at.
    if (row.code == ffgl::kResize) {
      // A frame after a bad resize: anything but a crash or a dirty context.
      instance->process(&input, output);
      EXPECT_TRUE(e2e::contextClean()) << "frame after the resize";
    }
  }

  // Nothing above corrupted the instance: back at a sane size it still gives
  // the picture back, and kept the values it had.
  ASSERT_EQ(instance->resize(e2e::viewport(w, h)), ffgl::kSuccess);
  // Indices 0 and 6 are Layers and Mix, set by name at the start. Both values are exact in a
  // float, so plain equality is enough.
  EXPECT_EQ(instance->parameterValue(0), 7.0f);
  EXPECT_EQ(instance->parameterValue(6), 0.0f);
  // Time moves on by a sixtieth of a second per frame, from 10.0 to about 10.033. All three frames
  // must succeed; the picture is read back after the last.
  for (int f = 0; f < 3; ++f) {
    ASSERT_EQ(instance->setTime(10.0 + f / 60.0), ffgl::kSuccess);
    ASSERT_EQ(instance->process(&input, output), ffgl::kSuccess);
  }
  EXPECT_TRUE(e2e::imagesMatch(output.read(), picture, 1));
  // Called by hand so that its return code is tested and the context can be checked after the
  // instance has gone.
  EXPECT_EQ(instance->deinstantiate(), ffgl::kSuccess);
  EXPECT_TRUE(e2e::contextClean());
}

// Takes the names from the table itself, so a new group becomes a test without a second list to
// maintain.
std::vector<std::string> groupNames() {
  std::vector<std::string> names;
  for (const Group& g : badCalls(records())) names.push_back(g.name);
  return names;
}

INSTANTIATE_TEST_SUITE_P(Table, BadInput, ::testing::ValuesIn(groupNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           // The group name becomes the test's suffix, for example Viewports.
                           // GoogleTest wants such names unique, not empty and made of letters,
                           // digits and underscores, so group names must keep to that.
                           return info.param;
                         });

}  // namespace
