// Seeded random call sequences through plugMain on a real GL context, as the
// headless host makes them. After every call: no GL error pending and the
// host's context state as it was; after every frame: a validly premultiplied
// picture; after the sequence: as many GL objects as before it.
//
// A failing sequence is cut down, in child processes (so crashes and sanitizer
// aborts shrink too), to the shortest sequence that still fails the same way,
// and printed in the corpus format: one call per line, replayable with --replay.
//
//   zv_fuzz --plugin P --seed 1 --seeds 4 --seconds 120   random sequences
//   zv_fuzz --plugin P --replay corpus/                   every file of a folder
//   zv_fuzz --plugin P --calls 1000000 --process-share 5  a long run, fewer frames
//   zv_fuzz --plugin P --host-profile pooled ...          with a pooled host's habits
//
// Under --host-profile pooled the library is never initialised before its
// instances, each new instance is initialised on its own handle, the time is
// never sent, instances are never let go until the sequence ends (up to
// sixteen of them), every parameter is sent again twice before each frame, a
// GL error is left pending at each frame, and the inputs clamp to a
// transparent border.
//
// Frames cost about a thousand times what other calls cost on a software
// renderer, so --process-share (frames per thousand calls, default 220) sets
// how a run spends its time; --profile prints where it went.
#include <GL/glew.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "ffhost/ffhost.h"
#include "ffhost/native.h"

namespace {

using namespace ffhost;
using Clock = std::chrono::steady_clock;

// ---- calls ----

enum class Op { Global, Inst, Param, Process, Resize, New, Del, Time, Reinit, Log };
const char* const kOpNames[] = {"global", "inst", "param", "process", "resize",
                                "new",    "del",  "time",  "reinit",  "log"};
constexpr int kArgs = 8;

// One host call. The arguments are raw numbers; the executor maps them onto
// whatever exists when the call runs (an instance slot is taken modulo the
// live instances), so any subsequence of a sequence still runs.
struct Call {
  Op op = Op::Global;
  std::array<uint64_t, kArgs> a{};
};

std::string format(const Call& c) {
  std::string line = kOpNames[static_cast<int>(c.op)];
  int last = kArgs;
  while (last > 0 && c.a[last - 1] == 0) --last;
  char text[32];
  for (int i = 0; i < last; ++i) {
    std::snprintf(text, sizeof text, " 0x%" PRIx64, c.a[i]);
    line += text;
  }
  return line;
}

bool parse(const std::string& line, Call* call) {
  std::istringstream in(line);
  std::string name;
  if (!(in >> name) || name[0] == '#') return false;
  const auto* end = std::end(kOpNames);
  const auto* found = std::find_if(std::begin(kOpNames), end,
                                   [&](const char* n) { return name == n; });
  if (found == end) return false;
  call->op = static_cast<Op>(found - std::begin(kOpNames));
  call->a.fill(0);
  std::string word;
  for (int i = 0; i < kArgs && in >> word; ++i) call->a[i] = std::strtoull(word.c_str(), nullptr, 0);
  return true;
}

std::vector<Call> readSequence(const std::string& path) {
  std::vector<Call> calls;
  std::ifstream in(path);
  std::string line;
  Call c;
  while (std::getline(in, line))
    if (parse(line, &c)) calls.push_back(c);
  return calls;
}

// ---- values a host can send ----

const uint32_t kFloatPatterns[] = {
    0x7FC00000u, 0xFFC00000u, 0x7F800001u,  // NaNs
    0x7F800000u, 0xFF800000u,              // infinities
    0x00000001u, 0x80000001u, 0x007FFFFFu,  // denormals
    0x7F7FFFFFu, 0xFF7FFFFFu, 0x4E6E6B28u,  // huge (1e9)
    0x00000000u, 0x80000000u, 0x3F800000u, 0xBF800000u, 0x3F000000u,
    0x40000000u,                                          // 2: a third option (the person network)
    0x40400000u, 0x41400000u, 0x42140000u, 0xC0A00000u,  // 3, 12, 37, -5: options out of range
};

const uint32_t kSizes[] = {0, 1, 2, 3, 16, 17, 64, 97, 160, 320, 1080, 1920, 4096, 100000,
                           0x7FFFFFFFu, 0xFFFFFFFFu};

const double kTimes[] = {std::numeric_limits<double>::quiet_NaN(),
                         -std::numeric_limits<double>::quiet_NaN(),
                         std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity(),
                         -1.0, -1e12, 1e300, 4096.0, 5000.0, 0.0,
                         std::numeric_limits<double>::denorm_min()};

// Every code of the interface, the FreeFrame 1.x ones, and codes from nowhere.
const uint32_t kGlobalCodes[] = {0, 34, 2, 4, 5, 6, 10, 13, 15, 31, 32, 33, 35, 36, 41, 42, 43,
                                 44, 45, 47, 48, 50, 1, 3, 11, 12, 14, 24, 30, 52, 99, 1000,
                                 0xFFFFFFFFu};
const uint32_t kInstanceCodes[] = {7, 8, 9, 16, 20, 21, 22, 23, 37, 38, 39, 40, 45, 46, 49, 51,
                                   4, 5, 10, 1, 3, 11, 12, 14, 25, 60, 0x80000000u};

// ---- what the raw arguments mean ----
//
// A corpus file keeps the raw numbers, so these decodings fix what a saved
// sequence does: change one and the corpus replays other calls. Each op's
// first argument also picks the instance it acts on, modulo the live ones.

constexpr int kInstanceArg = 0;

template <typename T, size_t N>
T choose(const T (&table)[N], uint64_t raw) {
  return table[raw % N];
}

// The text buffer handed with FF_GET_PARAM_GROUP and FF_GET_PARAM_DISPLAY_NAME.
constexpr uint32_t kTextBytes = 40;

// What goes into a record, by the code that takes it: each reads its fields.
struct RecordContent {
  uint32_t valueBits;               // FF_SET_PARAMETER
  double time;                      // FF_SET_TIME
  uint32_t width, height;           // FF_RESIZE
  uint32_t element;                 // the element records
  uint32_t elementValueBits;        // FF_SET_PARAMETER_ELEMENT_VALUE
  uint32_t bpmBits, barPhaseBits;   // FF_SET_BEAT_INFO
  bool hostName, hostVersion;       // FF_SET_HOST_INFO: each may be null
  bool textBuffer;                  // codes 50 and 51: the buffer may be null
  uint32_t maxToWrite;              // codes 50 and 51: 0..kTextBytes

  static RecordContent decode(uint64_t x) {
    RecordContent r;
    r.valueBits = uint32_t(x >> 32);
    r.time = choose(kTimes, x);
    r.width = choose(kSizes, x);
    r.height = choose(kSizes, x >> 8);
    r.element = uint32_t(x >> 32) % 16;
    r.elementValueBits = uint32_t(x >> 40);
    r.bpmBits = choose(kFloatPatterns, x);
    r.barPhaseBits = choose(kFloatPatterns, x >> 8);
    r.hostName = x % 3 != 0;
    r.hostVersion = x % 5 != 0;
    r.textBuffer = x % 7 != 0;
    r.maxToWrite = uint32_t((x >> 32) % (kTextBytes + 1));
    return r;
  }
};

// The input of a call by code ("global", "inst"): the record the code takes,
// or a number where it takes none.
struct ArgumentChoice {
  uint32_t index;         // parameter index: mostly 0..23, now and then anything
  bool nullRecord;        // a null pointer where a record belongs
  bool scratchPointer;    // a code without a record gets a pointer to zeroes, not a number
  bool askThumbnailSize;  // FF_GET_THUMBNAIL asks the size first and hands a buffer of it
  RecordContent content;

  static ArgumentChoice decode(uint64_t kind, uint64_t content) {
    return {kind % 4 == 0 ? uint32_t(content) : uint32_t(content % 24), kind % 9 == 0,
            kind % 5 == 4, kind % 2 != 0, RecordContent::decode(content)};
  }
};

// "global CODE KIND CONTENT"
struct GlobalArgs {
  enum Slot { kCode = 0, kKind = 1, kContent = 2 };
  uint32_t code;
  ArgumentChoice argument;

  static GlobalArgs decode(const Call& c) {
    return {uint32_t(c.a[kCode]), ArgumentChoice::decode(c.a[kKind], c.a[kContent])};
  }
};

// "inst CODE _ HANDLE KIND CONTENT": CODE picks the instance too.
struct InstanceCallArgs {
  enum Slot { kCode = 0, kHandle = 2, kKind = 3, kContent = 4 };
  uint32_t code;
  bool nullInstance;  // every instance call must fail cleanly without one
  ArgumentChoice argument;

  static InstanceCallArgs decode(const Call& c) {
    return {uint32_t(c.a[kCode]), c.a[kHandle] % 8 == 0,
            ArgumentChoice::decode(c.a[kKind], c.a[kContent])};
  }
};

// "param INSTANCE INDEX BITS"
struct ParamArgs {
  enum Slot { kIndex = 1, kValueBits = 2 };
  uint32_t index;
  uint32_t valueBits;

  static ParamArgs decode(const Call& c) {
    return {uint32_t(c.a[kIndex]), uint32_t(c.a[kValueBits])};
  }
};

// "resize INSTANCE W H NULL XY" and "new _ W H NULL XY"
struct ViewportArgs {
  enum Slot { kWidth = 1, kHeight = 2, kNullRecord = 3, kPosition = 4 };
  ffgl::Viewport viewport;  // x in the low half of XY, y in the high half
  bool nullRecord;

  static ViewportArgs decode(const Call& c) {
    const uint64_t position = c.a[kPosition];
    return {{uint32_t(position), uint32_t(position >> 32), uint32_t(c.a[kWidth]),
             uint32_t(c.a[kHeight])},
            c.a[kNullRecord] != 0};
  }
};

// "time INSTANCE KIND VALUE"
struct TimeArgs {
  enum Slot { kKind = 1, kValue = 2 };
  enum class Kind { FromTable, AnyBits, NullRecord, Clock };
  Kind kind;
  double value;  // FromTable and AnyBits; the others send the host's clock

  static TimeArgs decode(const Call& c) {
    const uint64_t kind = c.a[kKind] % 10;
    TimeArgs t{Kind::Clock, 0.0};
    if (kind < 5) t = {Kind::FromTable, choose(kTimes, c.a[kValue])};
    if (kind == 5) {
      t.kind = Kind::AnyBits;
      std::memcpy(&t.value, &c.a[kValue], sizeof t.value);
    }
    if (kind == 6) t.kind = Kind::NullRecord;
    return t;
  }
};

// "log ON"
struct LogArgs {
  enum Slot { kOn = 0 };
  bool install;  // the plug-in's log goes to a sink, or nowhere

  static LogArgs decode(const Call& c) { return {c.a[kOn] % 2 != 0}; }
};

// "process INSTANCE COUNT NOISE KINDS MUTATION TARGET SIZE OFFSET": a frame
// with up to three inputs, faults in their records, and a viewport.
struct ProcessArgs {
  enum Slot {
    kInputCount = 1, kNoise = 2, kInputKinds = 3, kMutation = 4, kTarget = 5, kSize = 6, kOffset = 7
  };
  static constexpr int kInputs = 3;
  // What a host may get wrong about one input.
  enum class InputFault { None, NullPointer, ZeroHandle, DeletedName, NeverMadeName, TargetTexture };
  // What a host may get wrong about every input's size, all alike; in the
  // order of the raw number modulo 9.
  enum class Mutation {
    None, HardwareNarrower, HardwareHalfHeight, ZeroWidth, ZeroHeight, LiesAboutWidth,
    HugeHardware, ThinStrip, HardwareDoubleWidth
  };
  struct Input {
    uint64_t picture;  // which of the executor's pictures, modulo their count
    InputFault fault;
  };

  uint32_t inputCount;
  std::array<Input, kInputs> inputs;
  Mutation mutation;
  uint32_t liedWidth;      // LiesAboutWidth
  bool nullInputList;      // the record's input array pointer is null
  bool nullRecord;         // the whole call gets a null record
  uint32_t neverMadeName;  // NeverMadeName
  uint64_t target;         // which frame buffer, modulo their count
  ffgl::Viewport viewport;

  static ProcessArgs decode(const Call& c) {
    const uint64_t noise = c.a[kNoise];
    ProcessArgs p;
    p.inputCount = uint32_t(c.a[kInputCount]);
    // The first input's kind is the whole number (faults from 6 on); the
    // others take one byte each, pictures only.
    for (int i = 0; i < kInputs; ++i) {
      const uint64_t kind = i == 0 ? c.a[kInputKinds] : (c.a[kInputKinds] >> (8 * i)) % 6;
      p.inputs[i] = {kind, faultOf(kind)};
    }
    p.mutation = Mutation(c.a[kMutation] % 9);
    p.liedWidth = choose(kSizes, noise);
    p.nullInputList = noise % 13 == 0;
    p.nullRecord = noise % 29 == 0;
    p.neverMadeName = 0x7FFF0000u + uint32_t(noise % 64);
    p.target = c.a[kTarget];
    const uint64_t size = c.a[kSize], offset = c.a[kOffset];
    p.viewport = {uint32_t(offset), uint32_t(offset / 2), uint32_t(size >> 32), uint32_t(size)};
    return p;
  }

  static InputFault faultOf(uint64_t kind) {
    switch (kind % 16) {
      case 6: return InputFault::NullPointer;
      case 7: return InputFault::ZeroHandle;
      case 8: return InputFault::DeletedName;
      case 9: return InputFault::NeverMadeName;
      case 10: return InputFault::TargetTexture;
      default: return InputFault::None;
    }
  }
};

// How often each op other than a frame is drawn, in parts of the sum; frames
// have their own share (--process-share). The order is part of the random
// stream: a draw below the first weight is the first op, and so on.
struct OpWeight {
  Op op;
  uint32_t weight;
};
constexpr OpWeight kOpWeights[] = {
    {Op::Global, 120},
    {Op::Inst, 140},
    {Op::Param, 220},
    {Op::Resize, 40},
    {Op::New, 15},  // few: an instance's first frame builds its shaders
    {Op::Del, 10},
    {Op::Time, 195},
    {Op::Reinit, 5},
    {Op::Log, 35},
};

constexpr uint32_t totalWeight() {
  uint32_t sum = 0;
  for (const OpWeight& w : kOpWeights) sum += w.weight;
  return sum;
}

Op weightedOp(uint32_t draw) {
  for (const OpWeight& w : kOpWeights) {
    if (draw < w.weight) return w.op;
    draw -= w.weight;
  }
  return kOpWeights[std::size(kOpWeights) - 1].op;
}

class Generator {
 public:
  // `processShare`: frames per thousand calls. Frames cost a thousand times
  // what other calls cost on a software renderer, so long runs lower it.
  Generator(uint64_t seed, int processShare) : rng_(seed), processShare_(processShare) {}

  Call next() {
    Call c;
    c.op = int(pick(1000)) < processShare_ ? Op::Process : weightedOp(pick(totalWeight()));
    for (uint64_t& v : c.a) v = rng_();
    switch (c.op) {
      case Op::Global: c.a[GlobalArgs::kCode] = oneOf(kGlobalCodes); break;
      case Op::Inst: c.a[InstanceCallArgs::kCode] = oneOf(kInstanceCodes); break;
      case Op::Param:
        // A few past the 21 parameters.
        c.a[ParamArgs::kIndex] = pick(10) == 0 ? oneOf(kSizes) : pick(24);
        c.a[ParamArgs::kValueBits] = pick(3) == 0 ? oneOf(kFloatPatterns)
                                     : pick(2) ? floatBits(float(pick(1000)) / 999.f)
                                               : uint32_t(rng_());
        break;
      case Op::Process: {
        // Mostly one input, a picture without faults and no mutation; small
        // pictures and viewports, now and then an odd one.
        c.a[ProcessArgs::kInputCount] = pick(8) == 0 ? pick(4) : 1;
        c.a[ProcessArgs::kInputKinds] = pick(6) == 0 ? pick(16) : pick(6);
        c.a[ProcessArgs::kMutation] = pick(5) == 0 ? 1 + pick(8) : 0;
        const uint32_t w = pick(20) == 0 ? oneOf(kSizes) % 2049 : 1 + pick(200);
        const uint32_t h = pick(20) == 0 ? oneOf(kSizes) % 2049 : 1 + pick(200);
        c.a[ProcessArgs::kSize] = (uint64_t(w) << 32) | h;
        c.a[ProcessArgs::kOffset] = pick(8) == 0 ? pick(40) : 0;
        break;
      }
      case Op::Resize:
      case Op::New: {
        // Mostly screen-like shapes (the field follows the aspect ratio, and a
        // tall one costs far more per frame), now and then anything at all.
        uint64_t& width = c.a[ViewportArgs::kWidth];
        uint64_t& height = c.a[ViewportArgs::kHeight];
        width = 16 + pick(385);
        height = std::max<uint64_t>(1, width * (25 + pick(176)) / 100);
        if (pick(12) == 0) width = oneOf(kSizes);
        if (pick(12) == 0) height = oneOf(kSizes);
        c.a[ViewportArgs::kNullRecord] = pick(20) == 0;
        c.a[ViewportArgs::kPosition] = pick(10) == 0 ? oneOf(kSizes) : 0;
        break;
      }
      case Op::Time:
        c.a[TimeArgs::kKind] = pick(10);
        break;
      default: break;
    }
    return c;
  }

 private:
  uint32_t pick(uint32_t n) { return uint32_t(rng_() % n); }
  template <size_t N>
  uint32_t oneOf(const uint32_t (&values)[N]) { return values[pick(N)]; }
  static uint32_t floatBits(float f) { return bitsFromFloat(f); }
  std::mt19937_64 rng_;
  int processShare_;
};

// ---- the host side ----

struct Failure {
  std::string tag;     // what kind of failure, to keep while shrinking
  std::string detail;  // what exactly
  size_t call = 0;     // index of the call after which it showed
};

void logSink(char*) {}

// --straight-when NAME=POSITION: frames of an instance whose option NAME is at
// POSITION carry straight colour by design and skip the premultiplied check.
std::string gStraightWhen;

HostProfile gProfile;  // --host-profile

class Executor {
 public:
  Executor(Plugin& plugin, void* library) : plugin_(plugin) {
    setLog_ = reinterpret_cast<ffgl::SetLogCallbackFunction>(
        native::findSymbol(library, ffgl::kSetLogCallbackSymbol));
    // Pictures a host may send: premultiplied of several sizes, one padded in a
    // larger texture, and one with straight alpha (colour above alpha).
    inputs_.push_back(InputTexture::fromImage(makeTestPicture(1, 1, TestPattern::Smooth)));
    inputs_.push_back(InputTexture::fromImage(makeTestPicture(16, 16, TestPattern::Detailed)));
    inputs_.push_back(
        InputTexture::fromImage(makeTestPicture(64, 48, TestPattern::Smooth), 80, 60));
    inputs_.push_back(InputTexture::fromImage(makeTestPicture(97, 61, TestPattern::Detailed)));
    Image straight(40, 30, Rgba8{230, 153, 77, 64});
    for (int y = 5; y < 25; ++y)
      for (int x = 10; x < 30; ++x) straight.set(x, y, Rgba8{255, 40, 20, 128});
    inputs_.push_back(InputTexture::fromImage(straight));
    inputs_.push_back(InputTexture::fromImage(makeTestPicture(160, 90, TestPattern::Smooth)));
    for (int s : {1, 16, 97, 200}) targets_.push_back(Framebuffer::create(s, s * 3 / 4 + 1));
    if (gProfile.clampToBorder)
      for (const InputTexture& t : inputs_) t.clampToBorder();
    plugin_.setPendingErrorAtFrames(gProfile.pendingGlError);
    // What the host holds for every parameter and sends again each frame.
    for (const ParameterInfo& p : plugin_.parameters())
      if (p.type != ffgl::kParamText && p.type != ffgl::kParamFile && p.type != ffgl::kParamBuffer)
        held_.push_back({p, p.defaultValue});
    baseline_ = countGlObjects();
    plugin_.takeViolations();
  }

  // Runs one call; returns false (and fills *failure) when a check fails.
  bool run(const Call& c, Failure* failure) {
    void* inst = slot(c.a[kInstanceArg]);
    switch (c.op) {
      case Op::Global: global(GlobalArgs::decode(c)); break;
      case Op::Inst: instanceCall(InstanceCallArgs::decode(c), inst); break;
      case Op::Param: {
        if (!inst) break;
        const ParamArgs p = ParamArgs::decode(c);
        ffgl::SetParameterRecord record{p.index, mixedUInt(p.valueBits)};
        plugin_.call(ffgl::kSetParameter, mixedPointer(&record), inst);
        hold(p.index, floatFromBits(p.valueBits));
        break;
      }
      case Op::Process:
        if (inst && gProfile.parameterResends > 0) {
          resendHeld(inst);
          if (!checkContract(failure)) return false;
        }
        if (inst && !process(ProcessArgs::decode(c), inst, failure)) return false;
        break;
      case Op::Resize: {
        if (!inst) break;
        const ViewportArgs v = ViewportArgs::decode(c);
        plugin_.call(ffgl::kResize, mixedPointer(v.nullRecord ? nullptr : &v.viewport), inst);
        break;
      }
      case Op::New: {
        if (instances_.size() >= (gProfile.poolSize > 1 ? size_t(gProfile.poolSize) : 4u)) break;
        const ViewportArgs v = ViewportArgs::decode(c);
        void* handle =
            plugin_.call(ffgl::kInstantiateGL, mixedPointer(v.nullRecord ? nullptr : &v.viewport))
                .PointerValue;
        if (handle && handle != ffgl::failPointer()) {
          instances_.push_back(handle);
          if (gProfile.initialiseEachInstance)
            plugin_.call(ffgl::kInitialiseV2, mixedPointer(&v.viewport), handle);
        }
        break;
      }
      case Op::Del:
        // A pooling host keeps its instances until it quits.
        if (!instances_.empty() && !gProfile.quitsWithLiveInstances) {
          const size_t i = c.a[kInstanceArg] % instances_.size();
          plugin_.call(ffgl::kDeinstantiateGL, mixedUInt(0), instances_[i]);
          instances_.erase(instances_.begin() + long(i));
        }
        break;
      case Op::Time: {
        if (!inst || !gProfile.sendsTime) break;
        const TimeArgs time = TimeArgs::decode(c);
        double t = now_ += 1.0 / 60.0;  // the host's clock moves whatever is sent
        if (time.kind == TimeArgs::Kind::FromTable || time.kind == TimeArgs::Kind::AnyBits)
          t = time.value;
        plugin_.call(ffgl::kSetTime,
                     mixedPointer(time.kind == TimeArgs::Kind::NullRecord ? nullptr : &t), inst);
        break;
      }
      case Op::Reinit:
        if (instances_.empty()) {
          plugin_.call(ffgl::kDeinitialise, mixedUInt(0));
          plugin_.call(ffgl::kInitialiseV2, mixedUInt(0));
        }
        break;
      case Op::Log:
        if (setLog_) setLog_(LogArgs::decode(c).install ? &logSink : nullptr);
        break;
    }
    return checkContract(failure);
  }

  // De-instantiates whatever lives (in an order the sequence chose) and checks
  // that every GL object the plug-in made is gone.
  bool finish(uint64_t order, Failure* failure) {
    while (!instances_.empty()) {
      const size_t i = order % instances_.size();
      order = order * 6364136223846793005ull + 1442695040888963407ull;
      plugin_.call(ffgl::kDeinstantiateGL, mixedUInt(0), instances_[i]);
      instances_.erase(instances_.begin() + long(i));
      if (!checkContract(failure)) return false;
    }
    const GlObjectCounts after = countGlObjects();
    if (after != baseline_) {
      failure->tag = "objects";
      failure->detail = "GL objects left behind: " + after.toString() + " (baseline " +
                        baseline_.toString() + ")";
      return false;
    }
    return true;
  }

  ~Executor() {
    for (void* i : instances_) plugin_.call(ffgl::kDeinstantiateGL, mixedUInt(0), i);
    if (setLog_) setLog_(nullptr);
    plugin_.setPendingErrorAtFrames(false);
  }

 private:
  // The host keeps a value it sent when it is one of the parameter's own.
  void hold(uint32_t index, float value) {
    for (auto& h : held_)
      if (h.first.index == index && std::isfinite(value) &&
          (!h.first.hasRange || (value >= std::min(h.first.min, h.first.max) &&
                                 value <= std::max(h.first.min, h.first.max))))
        h.second = value;
  }

  void resendHeld(void* inst) {
    for (int n = 0; n < gProfile.parameterResends; ++n)
      for (const auto& h : held_) {
        ffgl::SetParameterRecord record{h.first.index, mixedFloat(h.second)};
        plugin_.call(ffgl::kSetParameter, mixedPointer(&record), inst);
      }
  }

  void* slot(uint64_t a) { return instances_.empty() ? nullptr : instances_[a % instances_.size()]; }

  bool checkContract(Failure* failure) {
    const std::vector<std::string> v = plugin_.takeViolations();
    if (v.empty()) return true;
    failure->tag = isGlErrorViolation(v.front().substr(v.front().find(": ") + 2)) ? "gl-error"
                                                                                  : "contract";
    failure->detail = v.front();
    return false;
  }

  void global(const GlobalArgs& g) {
    if (g.code == ffgl::kDeinitialise && !instances_.empty()) return;  // hosts unload last
    plugin_.call(g.code, argument(g.code, g.argument, nullptr));
  }

  void instanceCall(const InstanceCallArgs& call, void* inst) {
    void* handle = call.nullInstance ? nullptr : inst;
    plugin_.call(call.code, argument(call.code, call.argument, handle), handle);
  }

  // The input of a call: an index, a well-formed record of random content, or null.
  ffgl::Mixed argument(uint32_t code, const ArgumentChoice& choice, void* instance) {
    const uint32_t index = choice.index;
    const bool null = choice.nullRecord;
    const RecordContent& x = choice.content;
    scratch_.fill(0);
    std::memset(text_, 0, sizeof text_);
    switch (code) {
      case ffgl::kSetParameter:
        setParam_ = {index, mixedUInt(x.valueBits)};
        return mixedPointer(null ? nullptr : &setParam_);
      case ffgl::kSetTime:
        time_ = x.time;
        return mixedPointer(null ? nullptr : &time_);
      case ffgl::kResize:
        vp_ = {0, 0, x.width, x.height};
        return mixedPointer(null ? nullptr : &vp_);
      case ffgl::kGetParameterElementName:
      case ffgl::kGetParameterElementValue:
        ref_ = {index, x.element};
        return mixedPointer(null ? nullptr : &ref_);
      case ffgl::kSetParameterElementValue:
        setElement_ = {index, x.element, mixedUInt(x.elementValueBits)};
        return mixedPointer(null ? nullptr : &setElement_);
      case ffgl::kSetBeatInfo:
        beat_ = {floatFromBits(x.bpmBits), floatFromBits(x.barPhaseBits)};
        return mixedPointer(null ? nullptr : &beat_);
      case ffgl::kSetHostInfo:
        host_ = {x.hostName ? "Fuzz Host" : nullptr, x.hostVersion ? "9.9" : nullptr};
        return mixedPointer(null ? nullptr : &host_);
      case ffgl::kGetRange:
        range_ = {index, 0.f, 0.f};
        return mixedPointer(null ? nullptr : &range_);
      case ffgl::kGetParamGroup:
      case ffgl::kGetParamDisplayName:
        string_ = {index, x.textBuffer ? text_ : nullptr, x.maxToWrite};
        return mixedPointer(null ? nullptr : &string_);
      case ffgl::kGetThumbnail: {
        thumb_ = {0, 0, nullptr};
        if (null) return mixedPointer(nullptr);
        if (choice.askThumbnailSize &&
            plugin_.call(code, mixedPointer(&thumb_), instance).UIntValue == ffgl::kSuccess &&
            thumb_.width <= 4096 && thumb_.height <= 4096) {
          pixels_.assign(size_t(thumb_.width) * thumb_.height * 4, 0);
          thumb_.rgba = pixels_.data();
        }
        return mixedPointer(&thumb_);
      }
      case ffgl::kGetParameterEvents:
        events_ = {0, nullptr};
        return mixedPointer(null ? nullptr : &events_);
      default:
        return choice.scratchPointer ? mixedPointer(null ? nullptr : scratch_.data())
                                     : mixedUInt(index);
    }
  }

  bool process(const ProcessArgs& p, void* inst, Failure* failure) {
    using Fault = ProcessArgs::InputFault;
    const Framebuffer& target = targets_[p.target % targets_.size()];
    ffgl::TextureInfo records[ProcessArgs::kInputs];
    ffgl::TextureInfo* pointers[ProcessArgs::kInputs];
    GLuint deleted = 0;
    for (int i = 0; i < ProcessArgs::kInputs; ++i) {
      const ProcessArgs::Input& input = p.inputs[i];
      pointers[i] = &records[i];
      records[i] = inputs_[input.picture % inputs_.size()].record();
      switch (input.fault) {
        case Fault::None: break;
        case Fault::NullPointer: pointers[i] = nullptr; break;
        case Fault::ZeroHandle: records[i].Handle = 0; break;
        case Fault::DeletedName:
          // Deleted just before the call: a name the host has let go of.
          glGenTextures(1, &deleted);
          glBindTexture(GL_TEXTURE_2D, deleted);
          glBindTexture(GL_TEXTURE_2D, 0);
          glDeleteTextures(1, &deleted);
          records[i].Handle = deleted;
          break;
        case Fault::NeverMadeName: records[i].Handle = p.neverMadeName; break;
        case Fault::TargetTexture: records[i].Handle = target.texture(); break;  // another size
      }
      mutate(records[i], p);
    }
    ffgl::ProcessOpenGLRecord frame{p.inputCount, p.nullInputList ? nullptr : pointers,
                                    target.name()};
    target.fill(Rgba8{});
    const ffgl::Viewport& vp = p.viewport;
    glBindFramebuffer(GL_FRAMEBUFFER, target.name());
    glViewport(GLint(vp.x), GLint(vp.y), GLsizei(vp.width), GLsizei(vp.height));
    const uint32_t result =
        plugin_.call(ffgl::kProcessOpenGL, mixedPointer(p.nullRecord ? nullptr : &frame), inst)
            .UIntValue;
    if (!checkContract(failure)) return false;
    if (result == ffgl::kSuccess && records[0].Handle == target.texture()) return true;
    if (result == ffgl::kSuccess && (p.nullRecord || p.inputCount == 0 || !frame.inputTextures ||
                                     !pointers[0] || records[0].Handle == 0 ||
                                     records[0].Handle == deleted)) {
      failure->tag = "result";
      failure->detail = "FF_PROCESS_OPENGL without a usable input answered FF_SUCCESS";
      return false;
    }
    if (result != ffgl::kSuccess) return true;
    if (straightOutput(inst)) return true;
    const Image out = target.read();
    const ColourAboveAlpha bad = findColourAboveAlpha(out);
    if (!bad.found()) return true;
    failure->tag = "premultiplied";
    failure->detail = bad.describe(out);
    return false;
  }

  // Whether the instance's parameters ask for straight colour (--straight-when),
  // which a premultiplied check would take for a fault.
  bool straightOutput(void* inst) {
    if (gStraightWhen.empty()) return false;
    const size_t eq = gStraightWhen.find('=');
    const int index = plugin_.findParameter(gStraightWhen.substr(0, eq));
    if (index < 0 || eq == std::string::npos) return false;
    const float value =
        floatFromBits(plugin_.call(ffgl::kGetParameter, mixedUInt(uint32_t(index)), inst).UIntValue);
    return std::lround(value) == std::atol(gStraightWhen.c_str() + eq + 1);
  }

  static void mutate(ffgl::TextureInfo& r, const ProcessArgs& p) {
    using M = ProcessArgs::Mutation;
    switch (p.mutation) {
      case M::None: break;
      case M::HardwareNarrower: r.HardwareWidth = r.Width - 1; break;
      case M::HardwareHalfHeight: r.HardwareHeight = r.Height / 2; break;
      case M::ZeroWidth: r.Width = 0; break;
      case M::ZeroHeight: r.Height = 0; break;
      case M::LiesAboutWidth: r.Width = r.HardwareWidth = p.liedWidth; break;
      case M::HugeHardware: r.HardwareWidth = r.HardwareHeight = 0xFFFFFFFFu; break;
      case M::ThinStrip: r.Width = r.HardwareWidth / 3 + 1; r.Height = 1; break;
      case M::HardwareDoubleWidth: r.HardwareWidth *= 2; break;
    }
  }

  Plugin& plugin_;
  ffgl::SetLogCallbackFunction setLog_ = nullptr;
  std::vector<InputTexture> inputs_;
  std::vector<Framebuffer> targets_;
  std::vector<void*> instances_;  // live instance handles
  std::vector<std::pair<ParameterInfo, float>> held_;  // the host's values (pooled profile)
  GlObjectCounts baseline_;
  double now_ = 0.0;
  // Records handed to the plug-in by the current call.
  std::array<uint8_t, 64> scratch_{};
  char text_[kTextBytes];
  ffgl::SetParameterRecord setParam_{};
  ffgl::SetParameterElementRecord setElement_{};
  ffgl::ParameterElementRef ref_{};
  ffgl::BeatInfo beat_{};
  ffgl::HostInfo host_{};
  ffgl::RangeQuery range_{};
  ffgl::StringRequest string_{};
  ffgl::Thumbnail thumb_{};
  ffgl::ParameterEvents events_{};
  ffgl::Viewport vp_{};
  double time_ = 0.0;
  std::vector<uint8_t> pixels_;
};

// ---- running ----

struct Options {
  std::string plugin;
  uint64_t seed = 1;
  int seeds = 1;
  double seconds = 0;
  uint64_t calls = 0;
  int length = 400;
  std::vector<std::string> replay;
  std::string childReplay;  // internal: run one sequence file, exit 1 on failure
  std::string save;         // folder to write shrunk failures into
  bool profile = false;     // print the time spent per kind of call
  int processShare = 220;   // frames per thousand calls
};

// Runs a whole sequence with its final clean-up; counts the calls made.
// Seconds spent per kind of call, for --profile.
double gOpSeconds[10] = {};
uint64_t gOpCount[10] = {};
double gFinishSeconds = 0;
bool gTrace = false;  // --trace: every call with its time, on stderr

bool runSequence(Plugin& plugin, void* library, const std::vector<Call>& calls, uint64_t order,
                 Failure* failure, uint64_t* made = nullptr) {
  Executor executor(plugin, library);
  for (size_t i = 0; i < calls.size(); ++i) {
    if (made) ++*made;
    const Clock::time_point t0 = Clock::now();
    const bool ok = executor.run(calls[i], failure);
    gOpSeconds[int(calls[i].op)] += std::chrono::duration<double>(Clock::now() - t0).count();
    ++gOpCount[int(calls[i].op)];
    if (gTrace)
      std::fprintf(stderr, "%.1f ms  %s\n",
                   std::chrono::duration<double, std::milli>(Clock::now() - t0).count(),
                   format(calls[i]).c_str());
    if (!ok) {
      failure->call = i;
      return false;
    }
  }
  failure->call = calls.size();
  const Clock::time_point t0 = Clock::now();
  const bool ok = executor.finish(order, failure);
  gFinishSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
  return ok;
}

void writeSequence(const std::string& path, const std::vector<Call>& calls,
                   const std::string& header) {
  std::ofstream out(path);
  out << header;
  for (const Call& c : calls) out << format(c) << "\n";
}

// The failure tag of a sequence run in a child process ("" when it passes).
std::string childRun(const Options& o, const std::vector<Call>& calls) {
  char path[] = "/tmp/zv-fuzz-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return "";
  close(fd);
  writeSequence(path, calls, "");
  const std::string tagFile = std::string(path) + ".tag";
  const pid_t pid = fork();
  if (pid == 0) {
    const int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) {
      dup2(devnull, 1);
      dup2(devnull, 2);
    }
    execl("/proc/self/exe", "zv_fuzz", "--plugin", o.plugin.c_str(), "--straight-when",
          gStraightWhen.c_str(), "--host-profile", gProfile.name.c_str(), "--child", path,
          nullptr);
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  std::string tag;
  if (WIFSIGNALED(status)) {
    tag = "signal " + std::to_string(WTERMSIG(status));
  } else if (WEXITSTATUS(status) != 0) {
    std::ifstream in(tagFile);
    std::getline(in, tag);
    if (tag.empty()) tag = "exit " + std::to_string(WEXITSTATUS(status));
  }
  unlink(path);
  unlink(tagFile.c_str());
  return tag;
}

// Shortest subsequence (by removing chunks, then single calls) that fails
// with the same tag.
std::vector<Call> shrink(const Options& o, std::vector<Call> calls, const std::string& tag) {
  const Clock::time_point deadline = Clock::now() + std::chrono::minutes(5);
  for (size_t chunk = std::max<size_t>(1, calls.size() / 2);; chunk /= 2) {
    bool removed = true;
    while (removed && Clock::now() < deadline) {
      removed = false;
      for (size_t start = 0; start < calls.size() && Clock::now() < deadline;) {
        std::vector<Call> shorter(calls.begin(), calls.begin() + long(start));
        shorter.insert(shorter.end(), calls.begin() + long(std::min(calls.size(), start + chunk)),
                       calls.end());
        if (!shorter.empty() && childRun(o, shorter) == tag) {
          calls = std::move(shorter);
          removed = true;
        } else {
          start += chunk;
        }
      }
    }
    if (chunk == 1 || Clock::now() >= deadline) break;
  }
  return calls;
}

void report(const Options& o, const std::string& origin, std::vector<Call> calls,
            const Failure& failure) {
  std::printf("FAIL (%s) %s: %s, after call %zu of %zu\n", failure.tag.c_str(), origin.c_str(),
              failure.detail.c_str(), failure.call + 1, calls.size());
  if (failure.call + 1 < calls.size()) calls.resize(failure.call + 1);
  std::fflush(stdout);
  const std::string tag = childRun(o, calls);
  if (tag == failure.tag) calls = shrink(o, calls, failure.tag);
  else
    std::printf("(the failure did not repeat in a fresh process: %s)\n",
                tag.empty() ? "passed" : tag.c_str());
  const std::string header = "# " + failure.tag + ": " + failure.detail + "\n# " + origin + "\n";
  std::printf("shortest sequence (%zu calls):\n%s", calls.size(), header.c_str());
  for (const Call& c : calls) std::printf("%s\n", format(c).c_str());
  if (!o.save.empty()) {
    const std::string path = o.save + "/" + failure.tag + "-" + std::to_string(calls.size()) + ".txt";
    writeSequence(path, calls, header);
    std::printf("saved as %s\n", path.c_str());
  }
  std::fflush(stdout);
}

std::vector<std::string> sequenceFiles(const std::string& path) {
  std::vector<std::string> files;
  if (DIR* dir = opendir(path.c_str())) {
    while (const dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      if (name.size() > 4 && name.substr(name.size() - 4) == ".txt") files.push_back(path + "/" + name);
    }
    closedir(dir);
    std::sort(files.begin(), files.end());
  } else {
    files.push_back(path);
  }
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  CLI::App app{"Seeded random call sequences through plugMain on a real GL context."};
  app.add_option("--plugin", o.plugin, "The plug-in to load")->required();
  app.add_option("--seed", o.seed, "First seed");
  app.add_option("--seeds", o.seeds, "Seeds to run, from --seed on")->check(CLI::PositiveNumber);
  app.add_option("--seconds", o.seconds, "Run at least this long")->check(CLI::NonNegativeNumber);
  app.add_option("--calls", o.calls, "Run at least this many calls");
  app.add_option("--length", o.length, "Calls per sequence")->check(CLI::PositiveNumber);
  app.add_option("--process-share", o.processShare, "Frames per thousand calls")
      ->check(CLI::Range(0, 1000));
  app.add_option("--save", o.save, "Folder to write shrunk failures into");
  app.add_option("--replay", o.replay, "Sequence file or folder to replay (repeatable)");
  app.add_option("--child", o.childReplay)->group("");  // internal: one sequence, exit 1 on failure
  app.add_option("--straight-when", gStraightWhen,
                 "NAME=POSITION: frames with this option set give straight colour");
  app.add_flag("--profile", o.profile, "Print the time spent per kind of call");
  app.add_flag("--trace", gTrace, "Print every call");
  std::string profileName = "plain";
  app.add_option("--host-profile", profileName, "The host's habits: plain or pooled")
      ->check(CLI::IsMember({"plain", "pooled"}));
  CLI11_PARSE(app, argc, argv);
  HostProfile::named(profileName, &gProfile);

  std::string error;
  SessionOptions options;
  options.keepLoaded = true;
  std::unique_ptr<HostSession> session;
  // The pooled host never initialises the library before its instances.
  std::unique_ptr<GlContext> pooledContext;
  std::unique_ptr<Plugin> pooledPlugin;
  if (gProfile.initialiseLibraryFirst) {
    session = HostSession::open(o.plugin, options, &error);
  } else {
    pooledContext = GlContext::create(&error);
    if (pooledContext) pooledPlugin = Plugin::load(o.plugin, &error);
    if (pooledPlugin) pooledPlugin->keepLoaded();
  }
  if (!session && !pooledPlugin) {
    std::fprintf(stderr, "zv_fuzz: %s\n", error.c_str());
    return 2;
  }
  Plugin& plugin = session ? session->plugin() : *pooledPlugin;
  // A handle of our own on the mapped library, for its log-callback export.
  void* library = native::openLibrary(o.plugin, &error);

  if (!o.childReplay.empty()) {
    Failure failure;
    if (runSequence(plugin, library, readSequence(o.childReplay), 0, &failure)) return 0;
    std::ofstream(o.childReplay + ".tag") << failure.tag << "\n";
    return 1;
  }

  int failures = 0;
  uint64_t made = 0;
  const Clock::time_point start = Clock::now();

  for (const std::string& source : o.replay)
    for (const std::string& file : sequenceFiles(source)) {
      const std::vector<Call> calls = readSequence(file);
      Failure failure;
      if (calls.empty()) {
        std::printf("FAIL %s: no calls\n", file.c_str());
        ++failures;
      } else if (!runSequence(plugin, library, calls, 0, &failure, &made)) {
        report(o, file, calls, failure);
        ++failures;
      } else {
        std::printf("ok %s (%zu calls)\n", file.c_str(), calls.size());
      }
    }

  const bool random = o.replay.empty() || o.seconds > 0 || o.calls > 0;
  uint64_t sequences = 0;
  for (int s = 0; random && s < o.seeds; ++s) {
    const uint64_t seed = o.seed + uint64_t(s);
    Generator gen(seed, o.processShare);
    // Each seed runs sequences until its share of the time or calls is used.
    const double share = o.seconds / o.seeds;
    const uint64_t callShare = o.calls / uint64_t(o.seeds);
    const Clock::time_point seedStart = Clock::now();
    const uint64_t madeAtStart = made;
    for (uint64_t n = 0;; ++n) {
      std::vector<Call> calls;
      for (int i = 0; i < o.length; ++i) calls.push_back(gen.next());
      Failure failure;
      ++sequences;
      if (!runSequence(plugin, library, calls, seed ^ n, &failure, &made)) {
        report(o, "seed " + std::to_string(seed) + ", sequence " + std::to_string(n), calls,
               failure);
        ++failures;
        break;
      }
      const double spent = std::chrono::duration<double>(Clock::now() - seedStart).count();
      if (o.seconds > 0 && spent >= share) break;
      if (o.calls > 0 && made - madeAtStart >= callShare) break;
      if (o.seconds <= 0 && o.calls == 0) break;  // one sequence per seed
    }
  }

  const double minutes = std::chrono::duration<double>(Clock::now() - start).count() / 60.0;
  std::printf("%" PRIu64 " calls in %" PRIu64 " random sequences and %zu replayed sources, "
              "%.2f min, %.0f calls per minute, %d failing\n",
              made, sequences, o.replay.size(), minutes, minutes > 0 ? made / minutes : 0.0,
              failures);
  if (o.profile) {
    for (int i = 0; i < 10; ++i)
      std::printf("  %-8s %8.2f s %8" PRIu64 " calls\n", kOpNames[i], gOpSeconds[i], gOpCount[i]);
    std::printf("  %-8s %8.2f s\n", "finish", gFinishSeconds);
  }
  session.reset();
  pooledPlugin.reset();
  pooledContext.reset();
  return failures == 0 ? 0 : 1;
}
