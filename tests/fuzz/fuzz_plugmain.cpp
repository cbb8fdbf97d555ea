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

class Generator {
 public:
  // `processShare`: frames per thousand calls. Frames cost a thousand times
  // what other calls cost on a software renderer, so long runs lower it.
  Generator(uint64_t seed, int processShare) : rng_(seed), processShare_(processShare) {}

  Call next() {
    Call c;
    if (int(pick(1000)) < processShare_) {
      c.op = Op::Process;
    } else {
      const int r = int(pick(780));
      if (r < 120) c.op = Op::Global;
      else if (r < 260) c.op = Op::Inst;
      else if (r < 480) c.op = Op::Param;
      else if (r < 520) c.op = Op::Resize;
      else if (r < 535) c.op = Op::New;  // few: an instance's first frame builds its shaders
      else if (r < 545) c.op = Op::Del;
      else if (r < 740) c.op = Op::Time;
      else if (r < 745) c.op = Op::Reinit;
      else c.op = Op::Log;
    }
    for (uint64_t& v : c.a) v = rng_();
    switch (c.op) {
      case Op::Global: c.a[0] = oneOf(kGlobalCodes); break;
      case Op::Inst: c.a[0] = oneOf(kInstanceCodes); break;
      case Op::Param:
        c.a[1] = pick(10) == 0 ? oneOf(kSizes) : pick(24);  // a few past the 21 parameters
        c.a[2] = pick(3) == 0 ? oneOf(kFloatPatterns)
                 : pick(2) ? floatBits(float(pick(1000)) / 999.f) : uint32_t(rng_());
        break;
      case Op::Process: {
        // Mostly small pictures and viewports, now and then an odd one.
        c.a[1] = pick(8) == 0 ? pick(4) : 1;                  // inputs
        c.a[3] = pick(6) == 0 ? pick(16) : pick(6);           // which input (kinds below)
        c.a[4] = pick(5) == 0 ? 1 + pick(8) : 0;              // record mutation
        const uint32_t w = pick(20) == 0 ? oneOf(kSizes) % 2049 : 1 + pick(200);
        const uint32_t h = pick(20) == 0 ? oneOf(kSizes) % 2049 : 1 + pick(200);
        c.a[6] = (uint64_t(w) << 32) | h;
        c.a[7] = pick(8) == 0 ? pick(40) : 0;                 // viewport offset
        break;
      }
      case Op::Resize:
      case Op::New:
        // Mostly screen-like shapes (the field follows the aspect ratio, and a
        // tall one costs far more per frame), now and then anything at all.
        c.a[1] = 16 + pick(385);
        c.a[2] = std::max<uint64_t>(1, c.a[1] * (25 + pick(176)) / 100);
        if (pick(12) == 0) c.a[1] = oneOf(kSizes);
        if (pick(12) == 0) c.a[2] = oneOf(kSizes);
        c.a[3] = pick(20) == 0;  // null viewport record
        c.a[4] = pick(10) == 0 ? oneOf(kSizes) : 0;  // x and y
        break;
      case Op::Time:
        c.a[1] = pick(10);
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
    baseline_ = countGlObjects();
    plugin_.takeViolations();
  }

  // Runs one call; returns false (and fills *failure) when a check fails.
  bool run(const Call& c, Failure* failure) {
    void* inst = slot(c.a[0]);
    switch (c.op) {
      case Op::Global: global(uint32_t(c.a[0]), c.a[1], c.a[2]); break;
      case Op::Inst: instanceCall(c, inst); break;
      case Op::Param: {
        if (!inst) break;
        ffgl::SetParameterRecord record{uint32_t(c.a[1]), mixedUInt(uint32_t(c.a[2]))};
        plugin_.call(ffgl::kSetParameter, mixedPointer(&record), inst);
        break;
      }
      case Op::Process:
        if (inst && !process(c, inst, failure)) return false;
        break;
      case Op::Resize: {
        if (!inst) break;
        const ffgl::Viewport vp = viewport(c);
        plugin_.call(ffgl::kResize, mixedPointer(c.a[3] ? nullptr : &vp), inst);
        break;
      }
      case Op::New: {
        if (instances_.size() >= 4) break;
        const ffgl::Viewport vp = viewport(c);
        void* handle =
            plugin_.call(ffgl::kInstantiateGL, mixedPointer(c.a[3] ? nullptr : &vp)).PointerValue;
        if (handle && handle != ffgl::failPointer()) instances_.push_back(handle);
        break;
      }
      case Op::Del:
        if (!instances_.empty()) {
          const size_t i = c.a[0] % instances_.size();
          plugin_.call(ffgl::kDeinstantiateGL, mixedUInt(0), instances_[i]);
          instances_.erase(instances_.begin() + long(i));
        }
        break;
      case Op::Time: {
        if (!inst) break;
        double t = now_ += 1.0 / 60.0;
        const uint64_t kind = c.a[1] % 10;
        if (kind < std::size(kTimes) && kind < 5) t = kTimes[(c.a[2]) % std::size(kTimes)];
        if (kind == 5) std::memcpy(&t, &c.a[2], sizeof t);  // any bit pattern
        plugin_.call(ffgl::kSetTime, mixedPointer(kind == 6 ? nullptr : &t), inst);
        break;
      }
      case Op::Reinit:
        if (instances_.empty()) {
          plugin_.call(ffgl::kDeinitialise, mixedUInt(0));
          plugin_.call(ffgl::kInitialiseV2, mixedUInt(0));
        }
        break;
      case Op::Log:
        if (setLog_) setLog_(c.a[0] % 2 ? &logSink : nullptr);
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
  }

 private:
  void* slot(uint64_t a) { return instances_.empty() ? nullptr : instances_[a % instances_.size()]; }

  static ffgl::Viewport viewport(const Call& c) {
    return ffgl::Viewport{uint32_t(c.a[4]), uint32_t(c.a[4] >> 32), uint32_t(c.a[1]),
                          uint32_t(c.a[2])};
  }

  bool checkContract(Failure* failure) {
    const std::vector<std::string> v = plugin_.takeViolations();
    if (v.empty()) return true;
    failure->tag = isGlErrorViolation(v.front().substr(v.front().find(": ") + 2)) ? "gl-error"
                                                                                  : "contract";
    failure->detail = v.front();
    return false;
  }

  void global(uint32_t code, uint64_t kind, uint64_t x) {
    if (code == ffgl::kDeinitialise && !instances_.empty()) return;  // hosts unload last
    plugin_.call(code, argument(code, kind, x, nullptr));
  }

  void instanceCall(const Call& c, void* inst) {
    const uint32_t code = uint32_t(c.a[0]);
    // Without an instance (the pointer null) every instance call must fail cleanly.
    void* handle = c.a[2] % 8 != 0 ? inst : nullptr;
    plugin_.call(code, argument(code, c.a[3], c.a[4], handle), handle);
  }

  // The input of a call: an index, a well-formed record of random content, or null.
  ffgl::Mixed argument(uint32_t code, uint64_t kind, uint64_t x, void* instance) {
    const uint32_t index = kind % 4 == 0 ? uint32_t(x) : uint32_t(x % 24);
    const bool null = kind % 9 == 0;
    scratch_.fill(0);
    std::memset(text_, 0, sizeof text_);
    switch (code) {
      case ffgl::kSetParameter:
        setParam_ = {index, mixedUInt(uint32_t(x >> 32))};
        return mixedPointer(null ? nullptr : &setParam_);
      case ffgl::kSetTime:
        time_ = kTimes[x % std::size(kTimes)];
        return mixedPointer(null ? nullptr : &time_);
      case ffgl::kResize:
        vp_ = {0, 0, kSizes[x % std::size(kSizes)], kSizes[(x >> 8) % std::size(kSizes)]};
        return mixedPointer(null ? nullptr : &vp_);
      case ffgl::kGetParameterElementName:
      case ffgl::kGetParameterElementValue:
        ref_ = {index, uint32_t(x >> 32) % 16};
        return mixedPointer(null ? nullptr : &ref_);
      case ffgl::kSetParameterElementValue:
        setElement_ = {index, uint32_t(x >> 32) % 16, mixedUInt(uint32_t(x >> 40))};
        return mixedPointer(null ? nullptr : &setElement_);
      case ffgl::kSetBeatInfo:
        beat_ = {floatFromBits(kFloatPatterns[x % std::size(kFloatPatterns)]),
                 floatFromBits(kFloatPatterns[(x >> 8) % std::size(kFloatPatterns)])};
        return mixedPointer(null ? nullptr : &beat_);
      case ffgl::kSetHostInfo:
        host_ = {x % 3 ? "Fuzz Host" : nullptr, x % 5 ? "9.9" : nullptr};
        return mixedPointer(null ? nullptr : &host_);
      case ffgl::kGetRange:
        range_ = {index, 0.f, 0.f};
        return mixedPointer(null ? nullptr : &range_);
      case ffgl::kGetParamGroup:
      case ffgl::kGetParamDisplayName:
        string_ = {index, x % 7 ? text_ : nullptr, uint32_t((x >> 32) % (sizeof text_ + 1))};
        return mixedPointer(null ? nullptr : &string_);
      case ffgl::kGetThumbnail: {
        thumb_ = {0, 0, nullptr};
        if (null) return mixedPointer(nullptr);
        if (kind % 2 && plugin_.call(code, mixedPointer(&thumb_), instance).UIntValue ==
                            ffgl::kSuccess &&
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
        return kind % 5 == 4 ? mixedPointer(null ? nullptr : scratch_.data()) : mixedUInt(index);
    }
  }

  bool process(const Call& c, void* inst, Failure* failure) {
    const Framebuffer& target = targets_[c.a[5] % targets_.size()];
    ffgl::TextureInfo records[3];
    ffgl::TextureInfo* pointers[3];
    GLuint deleted = 0;
    for (int i = 0; i < 3; ++i) {
      const uint64_t kind = i == 0 ? c.a[3] : (c.a[3] >> (8 * i)) % 6;
      pointers[i] = &records[i];
      records[i] = inputs_[kind % inputs_.size()].record();
      if (kind % 16 == 6) pointers[i] = nullptr;
      if (kind % 16 == 7) records[i].Handle = 0;
      if (kind % 16 == 8) {
        // Deleted just before the call: a name the host has let go of.
        glGenTextures(1, &deleted);
        glBindTexture(GL_TEXTURE_2D, deleted);
        glBindTexture(GL_TEXTURE_2D, 0);
        glDeleteTextures(1, &deleted);
        records[i].Handle = deleted;
      }
      if (kind % 16 == 9) records[i].Handle = 0x7FFF0000u + uint32_t(c.a[2] % 64);  // never made
      if (kind % 16 == 10) records[i].Handle = target.texture();  // a live texture of another size
      mutate(records[i], c.a[4], c.a[2]);
    }
    const uint32_t count = uint32_t(c.a[1]);
    ffgl::ProcessOpenGLRecord frame{count, c.a[2] % 13 == 0 ? nullptr : pointers, target.name()};
    target.fill(Rgba8{});
    const ffgl::Viewport vp{uint32_t(c.a[7]), uint32_t(c.a[7] / 2), uint32_t(c.a[6] >> 32),
                            uint32_t(c.a[6])};
    const bool nullRecord = c.a[2] % 29 == 0;  // now and then the whole call with a null record
    glBindFramebuffer(GL_FRAMEBUFFER, target.name());
    glViewport(GLint(vp.x), GLint(vp.y), GLsizei(vp.width), GLsizei(vp.height));
    const uint32_t result =
        plugin_.call(ffgl::kProcessOpenGL, mixedPointer(nullRecord ? nullptr : &frame), inst)
            .UIntValue;
    if (!checkContract(failure)) return false;
    if (result == ffgl::kSuccess && records[0].Handle == target.texture()) return true;
    if (result == ffgl::kSuccess && (nullRecord || count == 0 || !frame.inputTextures ||
                                     !pointers[0] || records[0].Handle == 0 ||
                                     records[0].Handle == deleted)) {
      failure->tag = "result";
      failure->detail = "FF_PROCESS_OPENGL without a usable input answered FF_SUCCESS";
      return false;
    }
    if (result != ffgl::kSuccess) return true;
    const Image out = target.read();
    const ColourAboveAlpha bad = findColourAboveAlpha(out);
    if (!bad.found()) return true;
    failure->tag = "premultiplied";
    failure->detail = bad.describe(out);
    return false;
  }

  static void mutate(ffgl::TextureInfo& r, uint64_t kind, uint64_t x) {
    switch (kind % 9) {
      case 1: r.HardwareWidth = r.Width - 1; break;    // hardware smaller than the picture
      case 2: r.HardwareHeight = r.Height / 2; break;
      case 3: r.Width = 0; break;
      case 4: r.Height = 0; break;
      case 5: r.Width = r.HardwareWidth = kSizes[x % std::size(kSizes)]; break;  // lies about size
      case 6: r.HardwareWidth = r.HardwareHeight = 0xFFFFFFFFu; break;
      case 7: r.Width = r.HardwareWidth / 3 + 1; r.Height = 1; break;
      case 8: r.HardwareWidth *= 2; break;
      default: break;
    }
  }

  Plugin& plugin_;
  ffgl::SetLogCallbackFunction setLog_ = nullptr;
  std::vector<InputTexture> inputs_;
  std::vector<Framebuffer> targets_;
  std::vector<void*> instances_;  // live instance handles
  GlObjectCounts baseline_;
  double now_ = 0.0;
  // Records handed to the plug-in by the current call.
  std::array<uint8_t, 64> scratch_{};
  char text_[40];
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
    execl("/proc/self/exe", "zv_fuzz", "--plugin", o.plugin.c_str(), "--child", path, nullptr);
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
  app.add_flag("--profile", o.profile, "Print the time spent per kind of call");
  app.add_flag("--trace", gTrace, "Print every call");
  CLI11_PARSE(app, argc, argv);

  std::string error;
  SessionOptions options;
  options.keepLoaded = true;
  std::unique_ptr<HostSession> session = HostSession::open(o.plugin, options, &error);
  if (!session) {
    std::fprintf(stderr, "zv_fuzz: %s\n", error.c_str());
    return 2;
  }
  Plugin& plugin = session->plugin();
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
  return failures == 0 ? 0 : 1;
}
