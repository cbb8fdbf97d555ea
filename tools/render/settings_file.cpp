/*
 * Carries chain parameter values between an INI file and memory. Reading goes through inih, which
 * hands each pair to onSetting; that passes it to parseSetting and gathers the results in a
 * ReadState. chainValues lays those settings over the defaults to give one row of floats per
 * plug-in, and formatSettingsFile turns such a table back into text for writeSettingsFile to
 * store. Rows follow the chain's order and the order of each plug-in's params, so a table belongs
 * to the chain it was built from.
 */
#include "settings_file.h"

#include <ini.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "ffhost/ffgl_host_abi.h"
#include "media_files.h"
#include "render_error.h"

namespace zvr {

namespace ffgl = ffhost::ffgl;

namespace {

// Reaches onSetting through inih's void pointer. The chain is borrowed and has to outlive the
// parse.
struct ReadState {
  const std::vector<ChainPlugin>* chain;
  std::vector<ParameterSetting> settings;
  std::vector<std::string> warnings;
  std::string problem;  // the handler's refusal; empty for inih's own errors
};

// Rebuilds the text form parseSetting takes: Layers = 24 under [Zarvo Veldra] becomes "Zarvo
// Veldra:Layers=24", and outside a section "Layers=24". A RenderError is caught here because it
// must not unwind through the C parser; its text waits in the state.
int onSetting(void* user, const char* section, const char* name, const char* value) {
  auto* state = static_cast<ReadState*>(user);
  const std::string key = *section ? std::string(section) + ":" + name : std::string(name);
  try {
    state->settings.push_back(
        parseSetting(*state->chain, key + "=" + value, &state->warnings, "a setting"));
  } catch (const RenderError& e) {
    state->problem = e.problem();
    // Zero tells inih that this line failed, which becomes the line number ini_parse_file returns.
    return 0;
  }
  return 1;
}

bool isNumeric(uint32_t type) {
  return type != ffgl::kParamText && type != ffgl::kParamFile && type != ffgl::kParamBuffer;
}

// What inih would cut, split or strip: such a text cannot go into the file as it is.
bool survivesIni(const std::string& text, bool key) {
  if (text.empty() || text.front() == ' ' || text.back() == ' ' || text.front() == '\t' ||
      text.back() == '\t')
    return false;
  // Stricter than inih, which starts an inline comment only at a semicolon after whitespace.
  if (text.find_first_of("\r\n") != std::string::npos || text.find(';') != std::string::npos)
    return false;
  // A name ends at the first '=' or ':', so "Size: X" would come back as the name "Size".
  if (key && (text.find_first_of("=:[") != std::string::npos || text.front() == '#'))
    return false;
  return true;
}

// The shortest text that reads back as the same float (nine digits always do).
std::string exactNumber(float value) {
  if (value == 0.0f) return "0";
  char buffer[32];
  // 0.1f reads back from six digits, while a third needs eight: 0.33333334.
  for (int digits = 6; digits <= 9; ++digits) {
    std::snprintf(buffer, sizeof buffer, "%.*g", digits, static_cast<double>(value));
    if (std::strtof(buffer, nullptr) == value) break;
  }
  return buffer;
}

}  // namespace

std::vector<ParameterSetting> readSettingsFile(const std::string& path,
                                               const std::vector<ChainPlugin>& chain,
                                               std::vector<std::string>* warnings) {
  FILE* file = std::fopen(path.c_str(), "r");
  if (!file) throw RenderError(withErrno("cannot read the settings file", errno), path);
  struct stat st;
  // Opening a folder for reading can succeed and fail only at the first read, so it is caught here
  // for a clearer message.
  if (::fstat(::fileno(file), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::fclose(file);
    throw RenderError("the settings file is a folder", path);
  }
  // The first error is the one to fix; an indented line is a line of its
  // own, not the previous value continued.
  ini_stop_on_first_error = true;
  ini_allow_multiline = false;
  ReadState state;
  state.chain = &chain;
  const int result = ini_parse_file(file, onSetting, &state);
  std::fclose(file);
  // A negative result is the library's own failure; a positive one is the number of the first bad
  // line.
  if (result < 0) throw RenderError("cannot read the settings file", path);
  if (result > 0) {
    const std::string where = path + " line " + std::to_string(result);
    if (!state.problem.empty()) throw RenderError(state.problem, where);
    throw RenderError("not a [plug-in] section or a Name = value line", where);
  }
  // inih stops at the first error, so every warning comes from a good line;
  // each names its setting.
  for (const std::string& w : state.warnings) warnings->push_back(path + ": " + w);
  return state.settings;
}

std::vector<std::vector<float>> chainValues(const std::vector<ChainPlugin>& chain,
                                            const std::vector<ParameterSetting>& settings) {
  std::vector<std::vector<float>> values(chain.size());
  for (size_t i = 0; i < chain.size(); ++i)
    for (const ParamView& p : chain[i].params) values[i].push_back(p.info.defaultValue);
  // Later settings win: a default of 10 followed by 24 and then 30 ends as 30.
  for (const ParameterSetting& s : settings) {
    if (s.stage >= chain.size()) continue;
    const std::vector<ParamView>& params = chain[s.stage].params;
    // Settings carry the plug-in's own parameter index, which need not equal the position k that
    // the row uses.
    for (size_t k = 0; k < params.size(); ++k)
      if (params[k].info.index == s.index) values[s.stage][k] = s.value;
  }
  return values;
}

std::string formatSettingsFile(const std::vector<ChainPlugin>& chain,
                               const std::vector<std::vector<float>>& values) {
  std::string text =
      "# Parameter values of an effect chain (zarvo-render --settings, zarvo-live --settings).\n"
      "# A section per plug-in, by name or position; values as --set takes them.\n";
  for (size_t i = 0; i < chain.size(); ++i) {
    int sameName = 0;
    for (const ChainPlugin& c : chain) sameName += c.name == chain[i].name;
    // A name made only of digits would look like a position, so it is not used as a section. Two
    // plug-ins sharing a name become [1] and [2], each with the name in a comment above.
    const bool byName = sameName == 1 && survivesIni(chain[i].name, true) &&
                        chain[i].name.find(']') == std::string::npos &&
                        chain[i].name.find_first_not_of("0123456789") != std::string::npos;
    text += "\n";
    if (!byName) text += "# " + chain[i].name + "\n";
    text += "[" + (byName ? chain[i].name : std::to_string(i + 1)) + "]\n";
    for (size_t k = 0; k < chain[i].params.size() && k < values.at(i).size(); ++k) {
      const ffhost::ParameterInfo& info = chain[i].params[k].info;
      if (!isNumeric(info.type)) continue;
      if (!survivesIni(info.name, true)) {
        text += "; " + std::to_string(k + 1) + ": a name this file cannot hold\n";
        continue;
      }
      const float v = values[i][k];
      std::string shown = exactNumber(v);
      if (info.type == ffgl::kParamOption && !info.elements.empty()) {
        // The nearest element: the plug-in rounds an option's value to it.
        size_t best = 0;
        // With element values 0, 1 and 2, a value of 1.4 picks the second. The strict comparison
        // keeps the earlier element on a tie, so 0.5 picks the first.
        for (size_t e = 1; e < info.elements.size(); ++e)
          if (std::fabs(info.elements[e].value - v) < std::fabs(info.elements[best].value - v))
            best = e;
        // The fallback is the element's zero-based place in the list, not its value.
        shown = survivesIni(info.elements[best].name, false) ? info.elements[best].name
                                                             : std::to_string(best);
      }
      text += info.name + " = " + shown + "\n";
    }
  }
  return text;
}

void writeSettingsFile(const std::string& path, const std::string& text) {
  OutputFile out(path);
  FILE* file = std::fopen(out.writePath().c_str(), "w");
  if (!file) throw RenderError(withErrno("cannot write the settings file", errno), path);
  // Cleared so that an old error is not reported for this write; EIO stands in when a failure sets
  // none.
  errno = 0;
  bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // Flushing brings out errors that fwrite's buffering hides, and the call stands first so that it
  // runs even after a short write.
  ok = std::fflush(file) == 0 && ok;
  const int err = errno ? errno : EIO;
  ok = std::fclose(file) == 0 && ok;
  if (!ok) throw RenderError(withErrno("cannot write the settings file", err), path);
  out.commit();
}

}  // namespace zvr
