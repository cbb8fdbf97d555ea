// Long-run soak through the headless host, as a show runs the effect for
// hours: resident memory (RSS) and the live GL object count, sampled over
//   1. instance cycles: instantiate, one frame, de-instantiate, again and again
//      (a VJ adding and removing the effect all night); also the instantiate time;
//   2. a frame run: two instances at one size sharing pooled targets, every
//      parameter changed every frame, a resize every 500 frames, and debris
//      switched on (Material "Auto") for the second half of the run.
// Writes the samples as CSV and a PNG plot, prints the figures, and with
// --check fails when either curve is not flat after warm-up.
//
// With --host-profile pooled both phases run as a host that pools its
// instances does (ffhost::HostProfile::pooled): a cycle takes an instance
// from the pool and gives it back instead of de-instantiating it, at two
// sizes in turn (FF_RESIZE on the way out of the pool), and the frame run's
// resizes go back through the pool too; the pool is emptied at the end.
//
//   zv_soak --plugin P [--cycles 500] [--frames 10000] [--csv F] [--png F] [--check]
//           [--host-profile pooled]
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "ffhost/ffhost.h"

namespace {

using namespace ffhost;
using Clock = std::chrono::steady_clock;

double rssMiB() {
  std::ifstream in("/proc/self/statm");
  long pages = 0, resident = 0;
  in >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1048576.0);
}

// malloc's live bytes (blocks in its heaps and blocks it mapped on their own)
// and what it holds from the system: the live blocks plus the freed memory it
// keeps for reuse. RSS that grows with what it holds is the allocator's; RSS
// that grows beyond it was mapped by someone else (the driver's compiled code,
// say).
struct MallocMiB {
  double inUse = 0;
  double held = 0;
};

MallocMiB mallocMiB() {
  MallocMiB r;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
  const struct mallinfo2 m = mallinfo2();
  r.inUse = (m.uordblks + m.hblkhd) / 1048576.0;
  r.held = (m.arena + m.hblkhd) / 1048576.0;
#endif
  return r;
}

struct Sample {
  std::string phase;
  int step = 0;  // cycle or frame number
  double rss = 0;
  double inUse = 0;  // malloc's live bytes
  double held = 0;   // what malloc holds from the system
  int objects = 0;
  int programs = 0;  // of `objects`
  double instantiateMs = 0;
};

struct Options {
  std::string plugin;
  int cycles = 500;
  int frames = 10000;
  int sampleEvery = 100;
  std::string csv, png;
  bool check = false;     // fail on GL objects that are not flat or not given back
  bool checkRss = false;  // also fail on RSS that is not flat after warm-up
  bool glibcThreshold = false;  // keep glibc's moving mmap threshold
};

// A soft-edged figure that walks and bobs, premultiplied.
Image figure(int w, int h, int frame) {
  Image image(w, h);
  const double cx = w * (0.5 + 0.3 * std::sin(frame * 0.05));
  const double cy = h * (0.5 + 0.1 * std::sin(frame * 0.13));
  const double rx = w * 0.15, ry = h * 0.35;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double dx = (x - cx) / rx, dy = (y - cy) / ry;
      const double d = std::sqrt(dx * dx + dy * dy);
      const double a = std::clamp((1.0 - d) * 4.0, 0.0, 1.0);
      const auto pm = [&](double v) { return static_cast<uint8_t>(std::lround(v * a * 255)); };
      image.set(x, y, Rgba8{pm(0.8), pm(0.5 + 0.3 * (y % 7) / 7.0), pm(0.3), pm(1.0)});
    }
  return image;
}

// The pooled host (--host-profile pooled); null for our own host's calls.
ProfiledHost* gPooled = nullptr;

// ---- phase 1: instance cycles ----

void pooledCycles(const Options& o, std::vector<Sample>& samples) {
  const int sizes[2][2] = {{96, 54}, {80, 45}};
  const InputTexture input = gPooled->upload(figure(96, 54, 0));
  const Framebuffer outputs[2] = {Framebuffer::create(96, 54), Framebuffer::create(80, 45)};
  for (int c = 0; c < o.cycles; ++c) {
    const int k = c % 2;
    const Clock::time_point t0 = Clock::now();
    std::string problem;
    Instance* instance = gPooled->acquire(sizes[k][0], sizes[k][1], &problem);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (!instance || gPooled->process(instance, &input.record(), outputs[k], c / 60.0) !=
                         ffgl::kSuccess) {
      std::fprintf(stderr, "zv_soak: cycle %d failed %s\n", c, problem.c_str());
      std::exit(1);
    }
    gPooled->release(instance);
    if ((c + 1) % 100 == 0) std::fprintf(stderr, "cycle %d, RSS %.1f MiB\n", c + 1, rssMiB());
    const MallocMiB heap = mallocMiB();
    Sample s{"cycles", c + 1, rssMiB(), heap.inUse, heap.held, 0, 0, ms};
    if ((c + 1) % 10 == 0 || c == 0) s.objects = countGlObjects().total();
    else s.objects = samples.empty() ? 0 : samples.back().objects;
    samples.push_back(s);
  }
}

void cycles(Plugin& plugin, const Options& o, std::vector<Sample>& samples) {
  if (gPooled) return pooledCycles(o, samples);
  const Image picture = figure(96, 54, 0);
  const InputTexture input = InputTexture::fromImage(picture);
  const Framebuffer output = Framebuffer::create(96, 54);
  for (int c = 0; c < o.cycles; ++c) {
    const Clock::time_point t0 = Clock::now();
    auto instance = plugin.instantiate(ffgl::Viewport{0, 0, 96, 54});
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (!instance) {
      std::fprintf(stderr, "zv_soak: instantiate failed at cycle %d\n", c);
      std::exit(1);
    }
    instance->setTime(c / 60.0);
    instance->process(&input, output);
    instance->deinstantiate();
    if ((c + 1) % 100 == 0) std::fprintf(stderr, "cycle %d, RSS %.1f MiB\n", c + 1, rssMiB());
    const MallocMiB heap = mallocMiB();
    Sample s{"cycles", c + 1, rssMiB(), heap.inUse, heap.held, 0, 0, ms};
    if ((c + 1) % 10 == 0 || c == 0) s.objects = countGlObjects().total();
    else s.objects = samples.empty() ? 0 : samples.back().objects;
    samples.push_back(s);
  }
}

// ---- phase 2: the frame run ----

void frameRun(Plugin& plugin, const Options& o, std::vector<Sample>& samples) {
  const int sizes[][2] = {{96, 54}, {80, 80}, {128, 48}, {64, 96}};
  int sizeIndex = 0;
  int w = sizes[0][0], h = sizes[0][1];
  // Either our own two instances, or two from the pooled host's pool.
  std::unique_ptr<Instance> ownA, ownB;
  Instance* a = nullptr;
  Instance* b = nullptr;
  const auto take = [&] {
    if (gPooled) {
      a = gPooled->acquire(w, h);
      b = gPooled->acquire(w, h);
      return;
    }
    ownA = plugin.instantiate(ffgl::Viewport{0, 0, uint32_t(w), uint32_t(h)});
    ownB = plugin.instantiate(ffgl::Viewport{0, 0, uint32_t(w), uint32_t(h)});
    a = ownA.get();
    b = ownB.get();
  };
  take();
  if (!a || !b) {
    std::fprintf(stderr, "zv_soak: instantiate failed\n");
    std::exit(1);
  }
  std::vector<ParameterInfo> params = plugin.parameters();
  const int material = plugin.findParameter("Material");
  const int debris = plugin.findParameter("Debris");
  const int renderScale = plugin.findParameter("Render_Scale");
  Framebuffer outA = Framebuffer::create(w, h), outB = Framebuffer::create(w, h);
  std::mt19937 rng(7);
  for (int f = 0; f < o.frames; ++f) {
    if (f > 0 && f % 500 == 0) {
      sizeIndex = (sizeIndex + 1) % 4;
      w = sizes[sizeIndex][0], h = sizes[sizeIndex][1];
      const ffgl::Viewport vp{0, 0, uint32_t(w), uint32_t(h)};
      if (gPooled) {
        // Back to the pool, and out again at the new size.
        gPooled->release(a);
        gPooled->release(b);
        take();
      } else {
        a->resize(vp);
        b->resize(vp);
      }
      outA = Framebuffer::create(w, h);
      outB = Framebuffer::create(w, h);
    }
    // Every parameter moves every frame, within its range or over its options
    // (so the person network runs whenever Mask_Source lands on it); one
    // value in eight is exactly an end of the range, where the shaders'
    // divisions and clamps meet their limits.
    const auto send = [&](Instance* inst, uint32_t index, float v) {
      if (gPooled) gPooled->setParameter(inst, index, v);
      else inst->setParameter(index, v);
    };
    for (Instance* inst : {a, b})
      for (const ParameterInfo& p : params) {
        float v = std::uniform_real_distribution<float>(0.f, 1.f)(rng);
        if (rng() % 8 == 0) v = float(rng() % 2);
        if (p.type == ffgl::kParamOption && !p.elements.empty())
          v = float(rng() % p.elements.size());
        else if (p.hasRange)
          v = p.min + v * (p.max - p.min);
        send(inst, p.index, v);
      }
    // Both at 50 % so they share one pooled output target; debris (when the
    // build has it) in the second half only.
    const bool debrisOn = f >= o.frames / 2;
    for (Instance* inst : {a, b}) {
      if (renderScale >= 0) send(inst, uint32_t(renderScale), 3.f);
      if (material >= 0) send(inst, uint32_t(material), debrisOn ? 1.f : 0.f);
      if (debris >= 0) send(inst, uint32_t(debris), debrisOn ? 0.6f : 0.f);
    }
    const InputTexture input =
        gPooled ? gPooled->upload(figure(w, h, f)) : InputTexture::fromImage(figure(w, h, f));
    for (auto [inst, out] : {std::pair{a, &outA}, std::pair{b, &outB}}) {
      const uint32_t result = gPooled ? gPooled->process(inst, &input.record(), *out, f / 60.0)
                                      : (inst->setTime(f / 60.0), inst->process(&input, *out));
      if (result != ffgl::kSuccess) {
        std::fprintf(stderr, "zv_soak: frame %d failed\n", f);
        std::exit(1);
      }
    }
    if ((f + 1) % 1000 == 0) {
      std::fprintf(stderr, "frame %d, RSS %.1f MiB\n", f + 1, rssMiB());
    }
    if ((f + 1) % o.sampleEvery == 0 || f == 0) {
      const MallocMiB heap = mallocMiB();
      const GlObjectCounts live = countGlObjects();
      samples.push_back(
          Sample{"frames", f + 1, rssMiB(), heap.inUse, heap.held, live.total(), live.programs, 0});
    }
  }
  if (gPooled) {
    gPooled->release(a);
    gPooled->release(b);
  } else {
    a->deinstantiate();
    b->deinstantiate();
  }
}

// ---- the plot ----

void line(Image& img, int x0, int y0, int x1, int y1, Rgba8 c) {
  const int n = std::max(std::abs(x1 - x0), std::abs(y1 - y0)) + 1;
  for (int i = 0; i <= n; ++i) {
    const int x = x0 + (x1 - x0) * i / n, y = y0 + (y1 - y0) * i / n;
    if (x >= 0 && y >= 0 && x < img.width && y < img.height) img.set(x, y, c);
  }
}

// 3 x 5 digits, for the axis figures.
void text(Image& img, int x, int y, const std::string& s, Rgba8 c) {
  static const unsigned char rows[10][5] = {
      {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
      {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}};
  for (char ch : s) {
    if (ch >= '0' && ch <= '9')
      for (int r = 0; r < 5; ++r)
        for (int col = 0; col < 3; ++col)
          if (rows[ch - '0'][r] & (4 >> col))
            for (int k = 0; k < 4; ++k) {
              const int px = x + col * 2 + k % 2, py = y + r * 2 + k / 2;
              if (px < img.width && py < img.height) img.set(px, py, c);
            }
    x += 8;
  }
}

// One panel: a curve per series over its steps, y from 0 to the top value.
void panel(Image& img, int top, int height, const std::vector<Sample>& s, bool objects,
           Rgba8 colour) {
  const int left = 60, right = img.width - 20, bottom = top + height;
  const Rgba8 axis{90, 90, 90, 255}, grid{220, 220, 220, 255};
  double maxY = 1;
  for (const Sample& x : s) maxY = std::max(maxY, objects ? double(x.objects) : x.rss);
  maxY = std::ceil(maxY * 1.15 / 10) * 10;
  for (int i = 0; i <= 4; ++i) {
    const int y = bottom - height * i / 4;
    line(img, left, y, right, y, grid);
    text(img, 4, y - 5, std::to_string(int(maxY * i / 4)), axis);
  }
  line(img, left, top, left, bottom, axis);
  line(img, left, bottom, right, bottom, axis);
  const int lastStep = s.empty() ? 1 : std::max(1, s.back().step);
  text(img, right - 48, bottom + 6, std::to_string(lastStep), axis);
  int px = -1, py = -1;
  for (const Sample& x : s) {
    const int X = left + int(double(x.step) / lastStep * (right - left));
    const int Y = bottom - int((objects ? x.objects : x.rss) / maxY * height);
    if (px >= 0) {
      line(img, px, py, X, Y, colour);
      line(img, px, py + 1, X, Y + 1, colour);
    }
    px = X, py = Y;
  }
}

// Flat after warm-up: the mean of the last two fifths of the samples is within
// `tolerance` of the mean of the two fifths before (the first fifth is
// warm-up). Means, not extremes: the allocator's working set swings by several
// MiB either way, and the field textures follow each size's aspect. In the
// default frame run each half's two windows are whole rounds of the four sizes.
bool flat(const std::vector<Sample>& s, double (*value)(const Sample&), double tolerance,
          double* rise) {
  *rise = 0;
  if (s.size() < 10) return true;
  const size_t w = s.size() * 2 / 5;
  auto mean = [&](size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += value(s[i]);
    return sum / double(to - from);
  };
  *rise = mean(s.size() - w, s.size()) - mean(s.size() - 2 * w, s.size() - w);
  return std::fabs(*rise) <= tolerance;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  CLI::App app{"Soak: instance cycles, then a long frame run of two instances, sampling RSS "
               "and the live GL object count."};
  app.add_option("--plugin", o.plugin, "The plug-in to load")->required();
  app.add_option("--cycles", o.cycles, "Instantiate, frame, de-instantiate cycles")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--frames", o.frames, "Frames of the frame run")->check(CLI::NonNegativeNumber);
  app.add_option("--sample-every", o.sampleEvery, "Cycles or frames between samples")
      ->check(CLI::PositiveNumber);
  app.add_option("--csv", o.csv, "Write the samples here");
  app.add_option("--png", o.png, "Plot the samples here");
  app.add_flag("--check", o.check, "Fail when the GL object count is not flat or not given back");
  app.add_flag("--check-rss", o.checkRss, "--check, and fail when RSS is not flat after warm-up");
  app.add_flag("--glibc-threshold", o.glibcThreshold,
               "Keep glibc's own mmap threshold, which moves up after the first large free");
  std::string profileName = "plain";
  app.add_option("--host-profile", profileName, "The host's habits: plain or pooled")
      ->check(CLI::IsMember({"plain", "pooled"}));
  CLI11_PARSE(app, argc, argv);
  HostProfile profile;
  HostProfile::named(profileName, &profile);
  if (o.checkRss) o.check = true;
  // A fixed mmap threshold, as every host program here keeps (see
  // keepLargeBlocksMapped), unless asked to show glibc's own behaviour.
  if (!o.glibcThreshold) ffhost::keepLargeBlocksMapped();
  std::string error;
  SessionOptions options;
  options.keepLoaded = true;
  options.contractChecks = false;  // a host does not check every call; keep the cost out
  std::unique_ptr<HostSession> session;
  // The pooled host never initialises the library before its instances.
  std::unique_ptr<GlContext> pooledContext;
  std::unique_ptr<Plugin> pooledPlugin;
  if (profile.initialiseLibraryFirst) {
    session = HostSession::open(o.plugin, options, &error);
  } else {
    pooledContext = GlContext::create(&error);
    if (pooledContext) pooledPlugin = Plugin::load(o.plugin, &error);
    if (pooledPlugin) {
      pooledPlugin->keepLoaded();
      pooledPlugin->setContractChecks(false);
    }
  }
  if (!session && !pooledPlugin) {
    std::fprintf(stderr, "zv_soak: %s\n", error.c_str());
    return 2;
  }
  Plugin& plugin = session ? session->plugin() : *pooledPlugin;

  const int baseline = countGlObjects().total();
  const double rssStart = rssMiB();
  std::vector<Sample> cyc, frames;
  std::unique_ptr<ProfiledHost> pooled;
  if (!profile.initialiseLibraryFirst) {
    pooled = std::make_unique<ProfiledHost>(plugin, profile);
    gPooled = pooled.get();
  }
  cycles(plugin, o, cyc);
  frameRun(plugin, o, frames);
  // The pool's instances go now, so the count can come back to the baseline.
  gPooled = nullptr;
  pooled.reset();
  const int objectsEnd = countGlObjects().total();
  const double rssEnd = rssMiB();

  if (!o.csv.empty()) {
    std::ofstream out(o.csv);
    out << "phase,step,rss_mib,malloc_in_use_mib,malloc_held_mib,gl_objects,gl_programs,"
           "instantiate_ms\n";
    for (const auto* list : {&cyc, &frames})
      for (const Sample& s : *list)
        out << s.phase << "," << s.step << "," << s.rss << "," << s.inUse << "," << s.held << ","
            << s.objects << "," << s.programs << "," << s.instantiateMs << "\n";
  }
  if (!o.png.empty()) {
    Image img(900, 560, Rgba8{255, 255, 255, 255});
    const Rgba8 rss{200, 60, 40, 255}, objects{40, 90, 200, 255};
    // Top two panels: RSS (MiB) and GL objects over the instance cycles; bottom
    // two: the same over the frame run.
    panel(img, 20, 110, cyc, false, rss);
    panel(img, 150, 110, cyc, true, objects);
    panel(img, 300, 110, frames, false, rss);
    panel(img, 430, 110, frames, true, objects);
    writePng(o.png, img);
  }

  auto rssOf = [](const Sample& s) { return s.rss; };
  double cycRise = 0, frameRise = 0;
  const bool cycRssFlat = flat(cyc, rssOf, 16.0, &cycRise);
  // Each half of the frame run on its own: the second adds debris.
  bool frameRssFlat = true;
  for (int half = 0; half < 2; ++half) {
    std::vector<Sample> part;
    for (const Sample& x : frames)
      if ((x.step > o.frames / 2) == (half == 1)) part.push_back(x);
    double rise = 0;
    frameRssFlat = flat(part, rssOf, 16.0, &rise) && frameRssFlat;
    if (std::fabs(rise) > std::fabs(frameRise)) frameRise = rise;
  }
  // The live object count may differ between the halves (debris), never
  // within one after its first sample; programs aside: an instance builds
  // each of its main variants when a frame first wants one, so with the
  // parameters moving at random they keep coming for a while, at most
  // kVariantsPerInstance for each of the two instances.
  constexpr int kVariantsPerInstance = 12;
  int programRise = 0;
  auto constant = [&](int from, int to, double* change) {
    std::vector<const Sample*> seen;
    for (const Sample& x : frames)
      if (x.step > from && x.step <= to) seen.push_back(&x);
    if (seen.size() < 2) return true;
    int lo = INT_MAX, hi = INT_MIN;
    bool programsOk = true;
    for (size_t i = 1; i < seen.size(); ++i) {
      lo = std::min(lo, seen[i]->objects - seen[i]->programs);
      hi = std::max(hi, seen[i]->objects - seen[i]->programs);
      programsOk = programsOk && seen[i]->programs >= seen[i - 1]->programs;
      programRise = std::max(programRise, seen[i]->programs - seen[1]->programs);
    }
    *change += hi - lo;
    return lo == hi && programsOk && programRise <= 2 * kVariantsPerInstance;
  };
  double frameObjRise = 0;
  bool objFlat = constant(0, o.frames / 2, &frameObjRise) &&
                 constant(o.frames / 2, o.frames, &frameObjRise);
  // Between cycles no instance lives: the count is the host's own every time.
  for (const Sample& x : cyc) objFlat = objFlat && x.objects == cyc.front().objects;
  std::vector<double> times;
  for (const Sample& s : cyc) times.push_back(s.instantiateMs);
  std::sort(times.begin(), times.end());
  const double medianMs = times.empty() ? 0 : times[times.size() / 2];
  const double firstMs = cyc.empty() ? 0 : cyc.front().instantiateMs;

  std::printf("GL objects: %d before, %d after (%d while two instances ran)\n", baseline,
              objectsEnd, frames.empty() ? 0 : frames.back().objects);
  std::printf("RSS: %.1f MiB at start, %.1f MiB after %d cycles, %.1f MiB after %d frames\n",
              rssStart, cyc.empty() ? rssStart : cyc.back().rss, o.cycles, rssEnd, o.frames);
  std::printf("cycles: RSS rise after warm-up %.1f MiB; instantiate %.1f ms first, %.1f ms median\n",
              cycRise, firstMs, medianMs);
  std::printf("frames: RSS rise after warm-up %.1f MiB (the larger half); "
              "GL object change within a half %.0f, besides programs built on first need "
              "(%d, at most %d)\n",
              frameRise, frameObjRise, programRise, 2 * kVariantsPerInstance);
  const bool rssFlat = cycRssFlat && frameRssFlat;
  const bool ok = objFlat && objectsEnd == baseline && (!o.checkRss || rssFlat);
  std::printf("GL objects %s, RSS %s\n", objFlat && objectsEnd == baseline ? "flat" : "NOT FLAT",
              rssFlat ? "flat" : "NOT FLAT");
  session.reset();
  pooledPlugin.reset();
  pooledContext.reset();
  return o.check && !ok ? 1 : 0;
}
