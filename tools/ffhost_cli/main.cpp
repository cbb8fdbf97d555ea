// ffhost_cli: load an FFGL effect plug-in headlessly, list its parameters, or
// render a picture through it for a number of frames and write a PNG, as our
// own hosts call it or with another host's habits (--host-profile).
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "ffhost/ffhost.h"

namespace {

using namespace ffhost;

// Both numbers must be read and positive, so "640" and "0x360" are refused. sscanf writes through
// the pointers before the check, so *w and *h may have changed on false; both callers quit then.
bool parseSize(const std::string& text, int* w, int* h) {
  return std::sscanf(text.c_str(), "%dx%d", w, h) == 2 && *w > 0 && *h > 0;
}

// With an instance the shown name comes from FF_GET_PARAM_DISPLAY_NAME's wrapper, displayName(),
// and is empty where the plug-in refuses it; without one the fixed parameter name is printed
// twice.
void listPlugin(Plugin& plugin, Instance* instance) {
  const PluginIdentity id = plugin.info();
  const ExtendedIdentity ext = plugin.extendedInfo();
  std::printf("\"%s\" [%s] type %u, FFGL %u.%u, version %u.%u, inputs %u..%u\n", id.name.c_str(),
              id.id.c_str(), id.type, id.apiMajor, id.apiMinor, ext.versionMajor,
              ext.versionMinor, plugin.caps(ffgl::kCapMinInputFrames),
              plugin.caps(ffgl::kCapMaxInputFrames));
  for (const ParameterInfo& p : plugin.parameters()) {
    const std::string shown = instance ? instance->displayName(p.index) : p.name;
    std::printf("%3u  %-16s \"%s\"  %-6s default %g", p.index, p.name.c_str(), shown.c_str(),
                parameterTypeName(p.type), p.defaultValue);
    // Options are tested before the range, so an option parameter lists its labels and values even
    // when it also answered FF_GET_RANGE.
    if (p.type == ffgl::kParamOption) {
      std::printf("  options:");
      for (const OptionElement& e : p.elements) std::printf(" \"%s\"=%g", e.name.c_str(), e.value);
    } else if (p.hasRange) {
      std::printf("  range %g .. %g", p.min, p.max);
    }
    std::printf("\n");
  }
}

// "NAME=VALUE", VALUE a number or one of the parameter's option labels; sent
// through `send` (the profile's host keeps the value to send it again).
bool applySetting(Plugin& plugin, const std::string& setting,
                  const std::function<uint32_t(uint32_t, float)>& send) {
  // The split is at the first '=', so a label may contain one but a parameter name may not:
  // "Mode=a=b" looks for the parameter "Mode" and the value "a=b".
  const size_t eq = setting.find('=');
  if (eq == std::string::npos) {
    std::fprintf(stderr, "--set wants NAME=VALUE, got \"%s\"\n", setting.c_str());
    return false;
  }
  const std::string name = setting.substr(0, eq), text = setting.substr(eq + 1);
  const int index = plugin.findParameter(name);
  if (index < 0) {
    std::fprintf(stderr, "no parameter named \"%s\"\n", name.c_str());
    return false;
  }
  const ParameterInfo info = plugin.parameter(static_cast<uint32_t>(index));
  float value = 0.0f;
  bool found = false;
  // Labels are tried before numbers, so an option labelled "2" wins over the number 2. The scan
  // runs to the end: of two equal labels the later one counts.
  for (const OptionElement& e : info.elements)
    if (e.name == text) { value = e.value; found = true; }
  if (!found) {
    char* end = nullptr;
    value = std::strtof(text.c_str(), &end);
    // strtof stops at the first character it cannot use, so "0.5x" leaves end at the 'x' and is
    // refused. Empty text needs its own test: nothing is converted, but *end is already the
    // terminator and would pass as 0.
    if (text.empty() || *end != '\0') {
      std::fprintf(stderr, "\"%s\" is neither a number nor an option of %s\n", text.c_str(),
                   name.c_str());
      return false;
    }
  }
  if (send(static_cast<uint32_t>(index), value) != ffgl::kSuccess) {
    std::fprintf(stderr, "the plug-in refused %s = %g\n", name.c_str(), value);
    return false;
  }
  return true;
}

// Taking the violations empties the plug-in's list, so a second call prints only what came since.
// True when there were none, which the callers turn into the exit code.
bool reportViolations(Plugin& plugin) {
  const std::vector<std::string> violations = plugin.takeViolations();
  for (const std::string& v : violations) std::fprintf(stderr, "context contract: %s\n", v.c_str());
  return violations.empty();
}

// The list is shared by the process and emptied by the take, so each message is printed once.
// Called before the error exits that may need the plug-in's own words.
void printLog() {
  for (const std::string& m : takeLogMessages()) std::fprintf(stderr, "plug-in log: %s\n", m.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  ffhost::keepLargeBlocksMapped();
  CLI::App app{"Headless FFGL host: list a plug-in's parameters or render pictures through it"};
  std::string pluginPath;
#ifdef FFHOST_DEFAULT_PLUGIN
  pluginPath = FFHOST_DEFAULT_PLUGIN;
#endif
  std::string inputPath, pattern = "detailed", sizeText, hardwareText, outputPath = "out.png";
  std::vector<std::string> settings;
  int frames = 1;
  double fps = 60.0;
  bool list = false, rawOutput = false;
  std::string profileName = "plain";

  auto* pluginOption = app.add_option("-p,--plugin", pluginPath, "FFGL plug-in library");
  // The option is required only when no default path was compiled in.
  if (pluginPath.empty()) pluginOption->required();
  app.add_flag("-l,--list", list, "list identity and parameters, render nothing");
  app.add_option("-i,--input", inputPath, "input picture (straight alpha; premultiplied on upload)");
  app.add_option("--pattern", pattern, "generated input when there is no --input")
      ->check(CLI::IsMember({"smooth", "detailed"}));
  app.add_option("-s,--size", sizeText, "output size WxH (default: the input's, or 640x360)");
  app.add_option("--hardware-size", hardwareText,
                 "pad the input texture to WxH (padding is magenta)");
  app.add_option("-n,--frames", frames, "frames to render")->check(CLI::PositiveNumber);
  app.add_option("--fps", fps, "host frames per second (sets host time)")
      ->check(CLI::PositiveNumber);
  app.add_option("--set", settings, "NAME=VALUE, VALUE a number or an option label");
  app.add_option("-o,--output", outputPath, "PNG of the last frame");
  app.add_flag("--premultiplied-output", rawOutput,
               "write the frame as the plug-in left it instead of straight alpha");
  app.add_option("--host-profile", profileName,
                 "the habits to call the plug-in with: plain (ours) or pooled (a host that "
                 "instantiates before initialising each instance, never sends the time, re-sends "
                 "every parameter twice a frame, leaves a GL error pending at each frame, clamps "
                 "its inputs to a transparent border, and quits with exit(0) with its instances "
                 "alive and no context current)")
      ->check(CLI::IsMember({"plain", "pooled"}));
  CLI11_PARSE(app, argc, argv);

  std::string error;
  // The context is made first and, as the earliest of these locals, destroyed last. On a normal
  // return the host goes before the plug-in and the plug-in before the context, which keeps
  // Plugin's rule that its instances are gone before it unloads.
  auto context = GlContext::create(&error);
  if (!context) {
    std::fprintf(stderr, "no GL context: %s\n", error.c_str());
    return 1;
  }
  auto plugin = Plugin::load(pluginPath, &error);
  if (!plugin) {
    std::fprintf(stderr, "cannot load %s: %s\n", pluginPath.c_str(), error.c_str());
    return 1;
  }
  HostProfile profile;
  // The result can be ignored: the IsMember check on --host-profile has already limited the name
  // to the two profiles.
  HostProfile::named(profileName, &profile);
  ProfiledHost host(*plugin, profile);
  if (!host.ready()) {
    std::fprintf(stderr, "FF_INITIALISE_V2 failed\n");
    printLog();
    return 1;
  }

  Image picture;
  if (!inputPath.empty()) {
    picture = loadImage(inputPath, &error);
    if (picture.empty()) {
      std::fprintf(stderr, "cannot read %s: %s\n", inputPath.c_str(), error.c_str());
      return 1;
    }
    picture = premultiplied(picture);
  }
  // The output takes the input's size, or 640x360 without one; --size overrides either. A
  // generated picture is made afterwards, at the final size, while a loaded one keeps its own.
  int width = picture.empty() ? 640 : picture.width;
  int height = picture.empty() ? 360 : picture.height;
  if (!sizeText.empty() && !parseSize(sizeText, &width, &height)) {
    std::fprintf(stderr, "--size wants WxH, got \"%s\"\n", sizeText.c_str());
    return 1;
  }
  if (picture.empty())
    picture = makeTestPicture(width, height,
                              pattern == "smooth" ? TestPattern::Smooth : TestPattern::Detailed);
  // Both stay 0 without --hardware-size and are handed on to fromImage like that.
  int hardwareWidth = 0, hardwareHeight = 0;
  if (!hardwareText.empty() && !parseSize(hardwareText, &hardwareWidth, &hardwareHeight)) {
    std::fprintf(stderr, "--hardware-size wants WxH, got \"%s\"\n", hardwareText.c_str());
    return 1;
  }

  // Listing needs an instance too, for the display names. The log is printed before the null
  // check, so what the plug-in said about a failed instantiation is not lost.
  Instance* instance = host.acquire(width, height, &error);
  printLog();
  if (!instance) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  if (list) {
    listPlugin(*plugin, instance);
    // Exit codes: 1 when set-up, a setting or the writing fails, 2 when the plug-in broke the
    // context contract or a frame failed, 0 otherwise.
    return reportViolations(*plugin) ? 0 : 2;
  }
  // Settings are sent in command-line order, so the later of two for one parameter is the last the
  // plug-in hears. The first one refused ends the run before anything is rendered.
  for (const std::string& s : settings)
    if (!applySetting(*plugin, s,
                      [&](uint32_t i, float v) { return host.setParameter(instance, i, v); }))
      return 1;

  // That host's textures hold the picture alone (Width = HardwareWidth).
  const InputTexture input =
      profile.clampToBorder
          ? host.upload(picture)
          : InputTexture::fromImage(picture, static_cast<uint32_t>(hardwareWidth),
                                    static_cast<uint32_t>(hardwareHeight));
  const Framebuffer output = Framebuffer::create(width, height);
  if (!input.valid() || !output.valid()) {
    std::fprintf(stderr, "cannot create the host's textures\n");
    return 1;
  }
  bool ok = true;
  // Host time starts at 0 and is computed from the frame number, not summed, so no rounding error
  // builds up: frame 30 at 60 fps is 0.5 s. The first failing frame ends the loop.
  for (int frame = 0; frame < frames && ok; ++frame) {
    std::string call;
    const uint32_t result = host.process(instance, &input.record(), output, frame / fps, &call);
    if (result != ffgl::kSuccess) {
      std::fprintf(stderr, "frame %d: %s returned 0x%X\n", frame, call.c_str(), result);
      ok = false;
    }
  }
  printLog();
  const Image frame = output.read();
  // The report is the left operand so that it runs even when a frame has already failed; the other
  // way round, && would skip it. The picture is still written in that case.
  ok = reportViolations(*plugin) && ok;
  if (!writePng(outputPath, rawOutput ? frame : unpremultiplied(frame))) {
    std::fprintf(stderr, "cannot write %s\n", outputPath.c_str());
    return 1;
  }
  std::printf("%d frame(s) of %dx%d written to %s\n", frames, width, height, outputPath.c_str());
  std::fflush(stdout);
  if (profile.quitsWithLiveInstances) {
    // As that host quits: nothing de-instantiated, no context current.
    host.abandon();
    context->releaseCurrent();
    // std::exit does not unwind main, so the destructors of host, plugin and context do not run.
    // Exit handlers and static destructors still do, and they meet the live instances without a
    // current context.
    std::exit(ok ? 0 : 2);
  }
  return ok ? 0 : 2;
}
