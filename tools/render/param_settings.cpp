/*
 * Turns the texts of --set and --sheet into parameter settings, either for one plug-in or for a
 * chain of them, and prints the parameter list. A text is split at its first '=', the key is
 * resolved to a plug-in position and a ParamView, and the value then goes through optionIndex or
 * numericValue, depending on the parameter's type. Input that can't be understood throws
 * RenderError naming the offending argument, while a number outside its range is corrected and
 * noted in `warnings`, which may be null. ParamView pointers and references point into the
 * caller's vectors, so those must stay unchanged while a text is being parsed.
 */
#include "param_settings.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include "ffhost/ffgl_host_abi.h"
#include "parameter_notes.h"
#include "render_error.h"

namespace zvr {

namespace ffgl = ffhost::ffgl;

// The error number is passed in rather than read from errno here, because building the `what`
// string could already have changed errno.
std::string withErrno(const std::string& what, int err) {
  return what + " (" + std::strerror(err) + ")";
}

namespace {

// The cast to unsigned char is needed because tolower is undefined for negative char values, which
// UTF-8 bytes can be. It works byte by byte, so in the C locale only ASCII letters are folded.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Strips spaces and tabs only; a text of nothing else gives an empty string.
std::string trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  const size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

bool isOption(const ParamView& p) { return p.info.type == ffgl::kParamOption; }

// Options count as numeric here, as does any type not listed, so code that treats options
// differently has to ask isOption as well.
bool isNumeric(const ParamView& p) {
  switch (p.info.type) {
    case ffgl::kParamText:
    case ffgl::kParamFile:
    case ffgl::kParamBuffer:
      return false;
    default:
      return true;
  }
}

// Parameters without a range query answer travel normalised (0..1).
void rangeOf(const ParamView& p, float* lo, float* hi) {
  // A range reported backwards is put in order, so 1 .. 0 gives lo 0 and hi 1. std::clamp needs lo
  // <= hi, and the range tests in numericValue rely on it too.
  if (isOption(p)) {
    *lo = 0.0f;
    *hi = p.info.elements.empty() ? 0.0f : static_cast<float>(p.info.elements.size() - 1);
  } else if (p.info.hasRange) {
    *lo = std::min(p.info.min, p.info.max);
    *hi = std::max(p.info.min, p.info.max);
  } else {
    *lo = 0.0f;
    *hi = 1.0f;
  }
}

// A whole-string number in the C locale's format; no NaN or infinity.
bool parseNumber(const std::string& text, double* value) {
  // On failure `*value` is left as it was, so callers must look at the result first.
  const std::string t = trim(text);
  if (t.empty()) return false;
  // strtod sets errno on a range error but doesn't clear it on success, so an old ERANGE would
  // otherwise make a good number fail.
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  // The tests refuse, in turn, a text with no number, one with something after it ("0.5x"), one
  // too large for a double, and the words "inf" and "nan", which strtod itself accepts.
  if (end == t.c_str() || *end != '\0' || errno == ERANGE || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

std::string quotedList(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += "\"" + items[i] + "\"";
  }
  return out;
}

// Edits (insert, delete, replace a letter) from a to b, ignoring case.
size_t editDistance(const std::string& a, const std::string& b) {
  const std::string x = lower(a), y = lower(b);
  // Keeps a single row of the edit-distance table: before step i, row[j] is the distance from the
  // first i-1 letters of x to the first j of y. For "ab" and "b" the row goes from {0, 1} to {1,
  // 1} to {2, 1}, so the result is 1. Letters are counted as bytes.
  std::vector<size_t> row(y.size() + 1);
  for (size_t j = 0; j <= y.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= x.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= y.size(); ++j) {
      // The old value must be saved before it is overwritten, since it is the diagonal neighbour
      // of the next column.
      const size_t above = row[j];
      // The three candidates are deleting a letter of x, inserting a letter of y, and replacing
      // one, which costs nothing when the letters already agree.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[y.size()];
}

// The candidate closest to a mistyped `wanted`, or empty when none is close
// enough to be a likely typo (a third of the letters, at least two, may differ).
std::string closest(const std::string& wanted, const std::vector<std::string>& candidates) {
  std::string best;
  // One more than the largest distance allowed, because the test below is strict. Nine letters
  // give max(2, 3) + 1 = 4, so up to 3 edits pass; three letters give 3, so up to 2 pass. On a tie
  // the earlier candidate stays.
  size_t bestDistance = std::max<size_t>(2, wanted.size() / 3) + 1;
  for (const std::string& c : candidates) {
    const size_t d = editDistance(wanted, c);
    if (d < bestDistance) {
      bestDistance = d;
      best = c;
    }
  }
  return best;
}

// The result ends in a space, or is empty, so callers can put it straight in front of "valid:" in
// a message.
std::string didYouMean(const std::string& wanted, const std::vector<std::string>& candidates) {
  const std::string best = closest(wanted, candidates);
  return best.empty() ? std::string() : "did you mean \"" + best + "\"? ";
}

// The parameter `name` names: its name or display name, exactly, else
// ignoring case when that fits one parameter only. Null when none does.
const ParamView* lookupParam(const std::vector<ParamView>& params, const std::string& name) {
  // Each pass covers all parameters before the next starts, so an exact name late in the list
  // beats an exact display name early in it.
  for (const ParamView& p : params)
    if (p.info.name == name) return &p;
  for (const ParamView& p : params)
    if (!p.displayName.empty() && p.displayName == name) return &p;
  const ParamView* match = nullptr;
  int matches = 0;
  const std::string wanted = lower(name);
  for (const ParamView& p : params) {
    // A parameter whose name and display name both fit is counted once. Two different parameters
    // that fit, such as "Size" and "SIZE" for "size", give null rather than a guess.
    if (lower(p.info.name) == wanted || lower(p.shown()) == wanted) {
      match = &p;
      ++matches;
    }
  }
  return matches == 1 ? match : nullptr;
}

// Names and display names, for suggestions.
std::vector<std::string> namesOf(const std::vector<ParamView>& params) {
  std::vector<std::string> names;
  for (const ParamView& p : params) {
    names.push_back(p.info.name);
    // A display name equal to the name is left out, so the candidates don't hold it twice.
    if (p.shown() != p.info.name) names.push_back(p.shown());
  }
  return names;
}

std::string nameList(const std::vector<ParamView>& params) {
  std::string valid;
  for (size_t i = 0; i < params.size(); ++i) valid += (i ? ", " : "") + params[i].info.name;
  return valid;
}

// Returns a reference into `params` or throws, so callers need no null test. A name that fits
// several parameters when case is ignored is reported as unknown too.
const ParamView& findParam(const std::vector<ParamView>& params, const std::string& name,
                           const std::string& where) {
  if (const ParamView* p = lookupParam(params, name)) return *p;
  const std::string valid =
      params.empty() ? std::string("none, the plug-in has no parameters") : nameList(params);
  throw RenderError("unknown parameter \"" + name + "\" (" + didYouMean(name, namesOf(params)) +
                        "valid: " + valid + ")",
                    where);
}

std::vector<std::string> labelsOf(const ParamView& p) {
  std::vector<std::string> labels;
  for (const ffhost::OptionElement& e : p.info.elements) labels.push_back(e.name);
  return labels;
}

// An option given as a label or a position; returns the element index.
int optionIndex(const ParamView& p, const std::string& text, const std::string& where,
                std::vector<std::string>* warnings) {
  // Labels are tried before positions, so an option labelled "2" is found by its label even when
  // it sits elsewhere in the list.
  const std::string t = trim(text);
  const auto& elements = p.info.elements;
  for (size_t i = 0; i < elements.size(); ++i)
    if (elements[i].name == t) return static_cast<int>(i);
  // As in lookupParam, a match that ignores case counts only when it is the only one; otherwise
  // the text goes on to be read as a position.
  int found = -1, matches = 0;
  for (size_t i = 0; i < elements.size(); ++i) {
    if (lower(elements[i].name) == lower(t)) {
      found = static_cast<int>(i);
      ++matches;
    }
  }
  if (matches == 1) return found;
  double number = 0.0;
  // The empty list has to be caught here, because elements.size() - 1 below would wrap round to a
  // huge number.
  if (!parseNumber(t, &number) || elements.empty()) {
    throw RenderError("\"" + t + "\" is not an option of " + p.info.name + " (" +
                          didYouMean(t, labelsOf(p)) + "valid: " + quotedList(labelsOf(p)) + ", or a position 0.." +
                          std::to_string(elements.empty() ? 0 : elements.size() - 1) + ")",
                      where);
  }
  const double last = static_cast<double>(elements.size() - 1);
  // Halves round away from zero, so "1.5" means position 2. With three options "7.6" rounds to 8
  // and is then clamped to 2. That gives two warnings, and the first already names the clamped 2
  // so that both agree with the result.
  double position = std::round(number);
  if (position != number && warnings)
    warnings->push_back(p.info.name + "=" + t + " is not a whole position; using " +
                        formatNumber(std::clamp(position, 0.0, last)));
  if (position < 0.0 || position > last) {
    position = std::clamp(position, 0.0, last);
    if (warnings)
      warnings->push_back(p.info.name + "=" + t + " is outside 0 .. " + formatNumber(last) +
                          "; using " + formatNumber(position) + " (\"" +
                          elements[static_cast<size_t>(position)].name + "\")");
  }
  // The position is now a whole number within the list, so the cast loses nothing and callers can
  // index the elements with it.
  return static_cast<int>(position);
}

// Hue is a turn of the colour wheel: past either end it comes round again
// (-0.25 is 0.75), where every other parameter stops at its end.
bool wrapsRound(const ParamView& p) { return p.info.name == "Hue" && isNumeric(p) && !isOption(p); }

// The result lies in lo <= w < hi: over 0 .. 1, 1.5 becomes 0.5 and 1 becomes 0. An empty span
// returns lo, since fmod by zero gives NaN.
double wrapInto(double v, double lo, double hi) {
  const double span = hi - lo;
  if (span <= 0.0) return lo;
  double w = lo + std::fmod(v - lo, span);
  // fmod keeps the sign of its first argument, so values below lo come out negative and need one
  // span added: -0.25 becomes 0.75. For a tiny negative such as -1e-20 the sum rounds to exactly
  // 1, which the next line turns into lo.
  if (w < lo) w += span;
  return w >= hi ? lo : w;  // fmod's rounding may land on hi itself
}

// A number for a non-option parameter, clamped to its range (wrapped for
// Hue; with `keepTurns`, Hue comes back unwrapped for a sheet to spread).
float numericValue(const ParamView& p, const std::string& text, const std::string& where,
                   std::vector<std::string>* warnings, bool keepTurns = false) {
  if (!isNumeric(p))
    throw RenderError(p.info.name + " is a " + ffhost::parameterTypeName(p.info.type) +
                          " parameter; only numbers and options can be set",
                      where);
  const std::string t = trim(text);
  double v = 0.0;
  // The words on, off, true and false are understood for Boolean parameters only. They return
  // before the range is looked at, so they never cause a warning.
  if (p.info.type == ffgl::kParamBoolean && (lower(t) == "on" || lower(t) == "true")) return 1.0f;
  if (p.info.type == ffgl::kParamBoolean && (lower(t) == "off" || lower(t) == "false")) return 0.0f;
  float lo = 0.0f, hi = 1.0f;
  rangeOf(p, &lo, &hi);
  if (!parseNumber(t, &v))
    throw RenderError("\"" + t + "\" is not a number for " + p.info.name + " (range " +
                          formatNumber(lo) + " .. " + formatNumber(hi) + ")",
                      where);
  // Rounding comes before the range test, so 4.4 with a range of 0 .. 4 becomes 4 without a
  // warning. Unlike a fractional option position, the rounding itself isn't reported.
  if (p.info.type == ffgl::kParamInteger) v = std::round(v);
  // Only values strictly outside are wrapped. A Hue of exactly 1 stays 1, although wrapInto would
  // make it 0.
  if (wrapsRound(p) && (v < lo || v > hi)) {
    // No warning here: the turns are wanted by the sheet, which wraps each cell itself after
    // spreading the values.
    if (keepTurns) return static_cast<float>(v);
    const double wrapped = wrapInto(v, lo, hi);
    if (warnings)
      warnings->push_back(p.info.name + "=" + t + " is outside " + formatNumber(lo) + " .. " +
                          formatNumber(hi) + "; " + p.info.name +
                          " wraps round the colour wheel: using " + formatNumber(wrapped));
    return static_cast<float>(wrapped);
  }
  if (v < lo || v > hi) {
    const double clamped = std::clamp(v, static_cast<double>(lo), static_cast<double>(hi));
    if (warnings)
      warnings->push_back(p.info.name + "=" + t + " is outside " + formatNumber(lo) + " .. " +
                          formatNumber(hi) + "; using " + formatNumber(clamped));
    v = clamped;
  }
  return static_cast<float>(v);
}

// Leaves `stage` alone; the callers that work on a chain set it afterwards.
ParameterSetting settingFor(const ParamView& p, const std::string& valueText,
                            const std::string& where, std::vector<std::string>* warnings) {
  ParameterSetting s;
  s.index = p.info.index;
  s.name = p.info.name;
  if (isOption(p)) {
    const int i = optionIndex(p, valueText, where, warnings);
    // The setting carries the element's own value, not its position, as the two may differ. Its
    // label becomes the shown text.
    s.value = p.info.elements[static_cast<size_t>(i)].value;
    s.shownValue = p.info.elements[static_cast<size_t>(i)].name;
  } else {
    s.value = numericValue(p, valueText, where, warnings);
    // The shown text is cut to four significant digits while `value` keeps full float precision:
    // 0.123456 is shown as 0.1235.
    s.shownValue = formatNumber(s.value);
  }
  return s;
}

}  // namespace

// Returns the Mask_Source label in effect when it starts with "Alpha" and Scope isn't "Full
// Frame", else an empty string. Settings are matched by index alone, so for a chain pass only
// those of the stage `params` belongs to, as settingsOf gives them.
std::string alphaMaskSource(const std::vector<ParamView>& params,
                            const std::vector<ParameterSetting>& settings) {
  // The label an option parameter shows with the settings applied; empty when
  // the plug-in has no such option.
  const auto chosenLabel = [&](const char* name) -> std::string {
    for (const ParamView& p : params) {
      if (p.info.name != name || !isOption(p) || p.info.elements.empty()) continue;
      float value = p.info.defaultValue;
      // The loop runs to the end on purpose of order: when a parameter is set more than once, the
      // last setting counts.
      for (const ParameterSetting& s : settings)
        if (s.index == p.info.index) value = s.value;
      // The nearest element: the plug-in rounds an option's value to it.
      const ffhost::OptionElement* best = &p.info.elements.front();
      // With element values 0, 1 and 2, a value of 1.4 picks the second. At equal distance the
      // earlier element stays, because the comparison is strict.
      for (const ffhost::OptionElement& e : p.info.elements)
        if (std::fabs(e.value - value) < std::fabs(best->value - value)) best = &e;
      return best->name;
    }
    return {};
  };
  // A plug-in without a Mask_Source option gives an empty label here and so an empty result. One
  // without a Scope option still gets its source returned, since an empty label isn't "Full
  // Frame".
  const std::string source = chosenLabel("Mask_Source");
  // "Luma Key" and "Person (built-in)" find the figure without the alpha.
  if (source.rfind("Alpha", 0) != 0 || chosenLabel("Scope") == "Full Frame") return {};
  return source;
}

// Name and label must match exactly, upper and lower case included, unlike the keys and values of
// --set.
bool offersOption(const std::vector<ParamView>& params, const std::string& name,
                  const std::string& label) {
  for (const ParamView& p : params) {
    if (p.info.name != name || !isOption(p)) continue;
    for (const ffhost::OptionElement& e : p.info.elements)
      if (e.name == label) return true;
  }
  return false;
}

std::string personChoiceNote(const std::string& alphaSource) {
  return std::string("the input has no alpha, so this tool sets Mask Source \"") +
         kPersonMaskSource + "\" to find the person; a host keeps the plug-in's default, \"" +
         alphaSource + "\" (the input's own alpha), as --set \"Mask_Source=" + alphaSource +
         "\" does here";
}

// Compares with the plug-in's own parameter name. settingFor stores that name even when the user
// typed the display name, so both spellings are found here.
bool setsParameter(const std::vector<ParameterSetting>& settings, size_t stage,
                   const std::string& name) {
  for (const ParameterSetting& s : settings)
    if (s.stage == stage && s.name == name) return true;
  return false;
}

// Builds a text that resolve can read back, with positions counted from 1: when the second plug-in
// is the first to offer the label, the result starts with "2:Mask_Source=". When none offers it,
// the text has no position.
std::string maskSourceSetting(const std::vector<ChainPlugin>& chain, const std::string& label) {
  const std::string text = "Mask_Source=" + label;
  for (size_t i = 0; i < chain.size(); ++i)
    if (offersOption(chain[i].params, "Mask_Source", label))
      return std::to_string(i + 1) + ":" + text;
  return text;
}

// Keeps the order of the settings, which matters where a later one overrides an earlier one, as in
// alphaMaskSource.
std::vector<ParameterSetting> settingsOf(size_t stage, const std::vector<ParameterSetting>& all) {
  std::vector<ParameterSetting> mine;
  for (const ParameterSetting& s : all)
    if (s.stage == stage) mine.push_back(s);
  return mine;
}

// Pairs parameters and values by their place in the two lists and stops at the end of the shorter.
// The index comes from the parameter, as it need not equal that place. `shownValue` isn't filled
// in.
std::vector<ParameterSetting> settingsFrom(const std::vector<ParamView>& params,
                                           const std::vector<float>& values, size_t stage) {
  std::vector<ParameterSetting> settings;
  for (size_t k = 0; k < params.size() && k < values.size(); ++k) {
    ParameterSetting s;
    s.stage = stage;
    s.index = params[k].info.index;
    s.name = params[k].info.name;
    s.value = values[k];
    settings.push_back(s);
  }
  return settings;
}

// Four significant digits, with an exponent where %g chooses one: 123456 becomes 1.235e+05.
// sheetFor also feeds this text back through the parser, so the format must remain one that
// parseNumber reads.
std::string formatNumber(double value) {
  if (value == 0.0) return "0";  // also turns -0 into 0
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.4g", value);
  return buffer;
}

namespace {

// "Name=value"'s two sides; throws for a text without a name before '='.
void splitSetting(const std::string& text, const std::string& option, const std::string& where,
                  std::string* name, std::string* value) {
  // Only the first '=' splits, so a value may hold more of them. The value is neither trimmed nor
  // checked here; optionIndex and numericValue do that.
  const size_t eq = text.find('=');
  if (eq == std::string::npos || trim(text.substr(0, eq)).empty())
    throw RenderError(option + " wants Name=value", where);
  *name = trim(text.substr(0, eq));
  *value = text.substr(eq + 1);
}

// "1 \"Fake Effect\", 2 \"Zarvo Veldra\"": what a chain holds, for messages.
std::string chainList(const std::vector<ChainPlugin>& chain) {
  std::string out;
  for (size_t i = 0; i < chain.size(); ++i)
    out += (i ? ", " : "") + std::to_string(i + 1) + " \"" + chain[i].name + "\"";
  return out;
}

// Positions (from 0) of the plug-ins `prefix` names: a position from 1, else
// the name exactly, else ignoring case. Empty when it names none.
std::vector<size_t> stagesNamed(const std::vector<ChainPlugin>& chain, const std::string& prefix) {
  // A prefix made only of digits is taken as a position and never tried as a name: "2" gives {1},
  // and "0" or a number past the end gives nothing.
  if (!prefix.empty() && prefix.find_first_not_of("0123456789") == std::string::npos) {
    // More than six digits are turned into 0, which names nothing; std::stoul would throw its own
    // exception on a number too long for it.
    const unsigned long n = prefix.size() > 6 ? 0 : std::stoul(prefix);
    if (n >= 1 && n <= chain.size()) return {n - 1};
    return {};
  }
  // An exact match lands in both lists, and `exact` wins if it holds anything. Either list can
  // hold several positions, for instance when one plug-in is in the chain twice; resolve reports
  // that.
  std::vector<size_t> exact, folded;
  for (size_t i = 0; i < chain.size(); ++i) {
    if (chain[i].name == prefix) exact.push_back(i);
    if (lower(chain[i].name) == lower(prefix)) folded.push_back(i);
  }
  return exact.empty() ? folded : exact;
}

bool anyHas(const std::vector<ChainPlugin>& chain, const std::string& name) {
  for (const ChainPlugin& c : chain)
    if (lookupParam(c.params, name)) return true;
  return false;
}

// The plug-in and parameter a --set or --sheet key addresses.
struct Addressed {
  // Counts from 0, while the positions in texts and messages count from 1.
  size_t stage = 0;
  // Points into the chain's own parameter list. resolve either sets it or throws, so its callers
  // use it without a null test.
  const ParamView* param = nullptr;
};

// First tries the key as plug-in and parameter, then reports a prefix that fits no plug-in, and
// last takes the key as a bare parameter name. The chain must hold at least one plug-in, since an
// error message reads chain.back().
Addressed resolve(const std::vector<ChainPlugin>& chain, const std::string& key,
                  const std::string& where) {
  // Plug-in names may hold a colon too: every colon is tried, the first first.
  for (size_t colon = key.find(':'); colon != std::string::npos; colon = key.find(':', colon + 1)) {
    // With a plug-in named "A:B", the key "A:B:Size" first tries the prefix "A", which fits
    // nothing, and then "A:B", which does.
    const std::string prefix = trim(key.substr(0, colon));
    const std::vector<size_t> stages = stagesNamed(chain, prefix);
    if (stages.size() > 1) {
      // Joins the positions as a sentence would: stages 0, 1 and 3 read "1, 2 and 4".
      std::string which;
      for (size_t i = 0; i < stages.size(); ++i)
        which += (i == 0 ? "" : i + 1 == stages.size() ? " and " : ", ") +
                 std::to_string(stages[i] + 1);
      throw RenderError("\"" + prefix + "\" fits plug-ins " + which +
                            " of the chain; address one by its position, e.g. " +
                            std::to_string(stages[0] + 1) + ":" + trim(key.substr(colon + 1)),
                        where);
    }
    // Once a prefix fits exactly one plug-in, the choice is final: an unknown parameter throws
    // from findParam and no later colon is tried.
    if (stages.size() == 1) {
      const std::string name = trim(key.substr(colon + 1));
      if (name.empty()) break;  // "2:=1": no parameter named
      return {stages[0], &findParam(chain[stages[0]].params, name, where)};
    }
  }
  const size_t colon = key.rfind(':');
  // A parameter name may hold a colon itself. If any plug-in has a parameter called by the whole
  // key, the key is bare and goes on to the lookup below.
  if (colon != std::string::npos && !anyHas(chain, key)) {
    const std::string prefix = trim(key.substr(0, colon));
    if (prefix.empty() || trim(key.substr(colon + 1)).empty())
      throw RenderError("a plug-in and a parameter go as Plug-in:Name (e.g. 2:" +
                            (chain.back().params.empty() ? std::string("Name")
                                                         : chain.back().params[0].info.name) +
                            ")",
                        where);
    std::vector<std::string> names;
    for (const ChainPlugin& c : chain) names.push_back(c.name);
    // A mistyped position is shown without quotes and gets no suggestion, as only names can be
    // close to one another. The prefix can't be empty here, because the test above has thrown by
    // then.
    const bool position = prefix.find_first_not_of("0123456789") == std::string::npos;
    throw RenderError("no plug-in " + (position ? prefix : "\"" + prefix + "\"") +
                          " in the chain (" + (position ? "" : didYouMean(prefix, names)) +
                          "it has " + chainList(chain) + ")",
                      where);
  }
  // Bare: the first plug-in that has it. With one plug-in, its own message.
  if (chain.size() == 1) return {0, &findParam(chain[0].params, key, where)};
  // Chain order comes before exactness: an earlier plug-in that fits only when case is ignored
  // wins over a later one that has the exact name.
  for (size_t i = 0; i < chain.size(); ++i)
    if (const ParamView* p = lookupParam(chain[i].params, key)) return {i, p};
  // The suggestion is looked for among the names of all plug-ins, while the list of valid names
  // stays grouped by plug-in.
  std::vector<std::string> names;
  std::string valid;
  for (size_t i = 0; i < chain.size(); ++i) {
    for (const std::string& n : namesOf(chain[i].params)) names.push_back(n);
    valid += (i ? "; " : "") + std::to_string(i + 1) + " \"" + chain[i].name +
             "\": " + (chain[i].params.empty() ? std::string("none") : nameList(chain[i].params));
  }
  throw RenderError("unknown parameter \"" + key + "\" in the chain (" + didYouMean(key, names) +
                        "valid: " + valid + ")",
                    where);
}

// Declared ahead because both parseSheet functions call it before its definition. The unnamed
// namespace further down is the same one as this, so both refer to one function.
SheetSpec sheetFor(const ParamView& p, const std::string& text, const std::string& where,
                   std::vector<std::string>* warnings);

}  // namespace

ParameterSetting parseSetting(const std::vector<ParamView>& params, const std::string& text,
                              std::vector<std::string>* warnings, const std::string& option) {
  const std::string where = option + " " + text;
  std::string name, value;
  splitSetting(text, option, where, &name, &value);
  return settingFor(findParam(params, name, where), value, where, warnings);
}

// The chain form of the function above: the key may carry a plug-in name or position, and the
// setting records which stage it is for.
ParameterSetting parseSetting(const std::vector<ChainPlugin>& chain, const std::string& text,
                              std::vector<std::string>* warnings, const std::string& option) {
  const std::string where = option + " " + text;
  std::string name, value;
  splitSetting(text, option, where, &name, &value);
  const Addressed a = resolve(chain, name, where);
  ParameterSetting s = settingFor(*a.param, value, where, warnings);
  s.stage = a.stage;
  return s;
}

SheetSpec parseSheet(const std::vector<ParamView>& params, const std::string& text,
                     std::vector<std::string>* warnings) {
  const std::string where = "--sheet " + text;
  // Without '=', find returns npos and substr takes the whole text, so "--sheet Size" names the
  // parameter Size and sheetFor picks the values itself.
  const std::string name = trim(text.substr(0, text.find('=')));
  if (name.empty()) throw RenderError("--sheet wants Name=from:to:count", where);
  return sheetFor(findParam(params, name, where), text, where, warnings);
}

SheetSpec parseSheet(const std::vector<ChainPlugin>& chain, const std::string& text,
                     std::vector<std::string>* warnings) {
  const std::string where = "--sheet " + text;
  const std::string name = trim(text.substr(0, text.find('=')));
  if (name.empty()) throw RenderError("--sheet wants Name=from:to:count", where);
  const Addressed a = resolve(chain, name, where);
  SheetSpec sheet = sheetFor(*a.param, text, where, warnings);
  sheet.stage = a.stage;
  // Each cell is a setting of its own, and settingsOf and setsParameter select by the setting's
  // stage, so setting it on the sheet alone wouldn't be enough.
  for (ParameterSetting& cell : sheet.cells) cell.stage = a.stage;
  return sheet;
}

namespace {

// The sheet of one parameter; `text` is the whole --sheet text.
SheetSpec sheetFor(const ParamView& p, const std::string& text, const std::string& where,
                   std::vector<std::string>* warnings) {
  const size_t eq = text.find('=');
  if (!isNumeric(p))
    throw RenderError(p.info.name + " is a " + ffhost::parameterTypeName(p.info.type) +
                          " parameter; a sheet needs numbers or options",
                      where);
  SheetSpec sheet;
  sheet.index = p.info.index;
  sheet.name = p.info.name;
  sheet.shownName = p.shown();

  if (eq == std::string::npos) {
    // The whole parameter: every option, or six steps over the range.
    if (isOption(p)) {
      // A list longer than kMaxSheetCells shows its first entries only, without a warning.
      for (size_t i = 0; i < p.info.elements.size() && i < kMaxSheetCells; ++i)
        sheet.cells.push_back(settingFor(p, std::to_string(i), where, warnings));
    } else {
      float lo = 0.0f, hi = 1.0f;
      rangeOf(p, &lo, &hi);
      const bool whole = p.info.type == ffhost::ffgl::kParamInteger;
      for (int i = 0; i < 6; ++i) {
        // Dividing by 5 makes six cells include both ends: 0 .. 1 gives 0, 0.2, 0.4, 0.6, 0.8 and
        // 1. A short whole-number range repeats values: 0 .. 3 gives 0, 1, 1, 2, 2, 3.
        const double v = lo + (hi - lo) * i / 5.0;
        sheet.cells.push_back(
            settingFor(p, formatNumber(whole ? std::round(v) : v), where, warnings));
      }
    }
    // Only an option parameter with an empty list gets here without cells, as a numeric one always
    // makes six.
    if (sheet.cells.empty()) throw RenderError(p.info.name + " has no options", where);
    return sheet;
  }

  std::vector<std::string> fields;
  // Only the text after '=' is split, so the colon of a "2:Hue" key doesn't count. A label that
  // holds a colon would be cut in two, so such an option has to be given by its position.
  std::stringstream parts(text.substr(eq + 1));
  for (std::string f; std::getline(parts, f, ':');) fields.push_back(f);
  if (fields.size() != 3) throw RenderError("--sheet wants Name=from:to:count", where);
  double countValue = 0.0;
  // The limits are checked while the count is still a double, so the cast to int below can't
  // overflow. "5.0" passes as 5, and "2.5" is refused.
  if (!parseNumber(fields[2], &countValue) || countValue != std::floor(countValue) ||
      countValue < 1.0 || countValue > kMaxSheetCells)
    throw RenderError("the count of a sheet is a whole number from 1 to " +
                          std::to_string(kMaxSheetCells),
                      where);
  const int count = static_cast<int>(countValue);

  if (isOption(p)) {
    // The ends are positions in the list, kept as double so the steps between them can be
    // fractions. `from` may be larger than `to`, which makes the sheet run backwards.
    const double from = optionIndex(p, fields[0], where, warnings);
    const double to = optionIndex(p, fields[1], where, warnings);
    for (int i = 0; i < count; ++i) {
      // A sheet of one cell shows `from`; without this case the division would be 0 by 0.
      const double t = count == 1 ? 0.0 : static_cast<double>(i) / (count - 1);
      // From position 0 to 3 in three cells gives 0, 1.5 and 3, and lround makes the middle one 2.
      // No warnings are passed on, because the ends have already been reported.
      sheet.cells.push_back(settingFor(
          p, std::to_string(static_cast<int>(std::lround(from + (to - from) * t))), where, nullptr));
    }
  } else {
    // Hue=0:2:9 goes round twice: the ends stay as given, each cell wraps.
    const float from = numericValue(p, fields[0], where, warnings, true);
    const float to = numericValue(p, fields[1], where, warnings, true);
    float lo = 0.0f, hi = 1.0f;
    rangeOf(p, &lo, &hi);
    for (int i = 0; i < count; ++i) {
      const double t = count == 1 ? 0.0 : static_cast<double>(i) / (count - 1);
      ParameterSetting s;
      s.index = p.info.index;
      s.name = p.info.name;
      // Interpolates between the ends as given, before any wrapping. Hue=0:2:9 steps by 0.25 and
      // shows 0, 0.25, 0.5, 0.75, 1, then 0.25, 0.5, 0.75 and 0. Wrapping the ends first would
      // turn 2 into 0 and make all nine cells equal.
      double v = from + (static_cast<double>(to) - from) * t;
      // A whole-number parameter gets whole steps: "Count 9", never "9.333".
      if (p.info.type == ffhost::ffgl::kParamInteger) v = std::round(v);
      // Only Hue can be outside the range here, as numericValue has clamped the ends of other
      // parameters.
      s.value = static_cast<float>(wrapsRound(p) && (v < lo || v > hi) ? wrapInto(v, lo, hi) : v);
      s.shownValue = formatNumber(s.value);
      sheet.cells.push_back(s);
    }
  }
  return sheet;
}

// Pads to `width` characters counted as UTF-8 code points (value texts carry "°").
std::string padded(const std::string& text, size_t width) {
  size_t chars = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and aren't counted, so "45°" is four bytes but
  // three characters, and a width of 7 adds four spaces.
  for (unsigned char c : text) chars += (c & 0xC0) != 0x80;
  // A text that fills its column or is longer still gets one space, so it is never cut and never
  // runs into the next column.
  return chars >= width ? text + " " : text + std::string(width - chars, ' ');
}

}  // namespace

// Only the title line and the index go through the fixed buffer, where snprintf cuts what doesn't
// fit. All other text is appended to the string and can have any length.
std::string formatParameterList(const ffhost::PluginIdentity& identity,
                                const ffhost::ExtendedIdentity& extended,
                                const std::vector<ParamView>& params, bool verbose) {
  std::string out;
  char line[512];
  // Without any extended information the version is left out, rather than shown as 0.0.
  const bool hasExtended = extended.versionMajor || extended.versionMinor ||
                           !extended.description.empty() || !extended.about.empty();
  const std::string version =
      hasExtended ? " " + std::to_string(extended.versionMajor) + "." +
                        std::to_string(extended.versionMinor)
                  : std::string();
  std::snprintf(line, sizeof line, "%s%s [%s], FFGL %u.%u, %zu parameters\n",
                identity.name.c_str(), version.c_str(), identity.id.c_str(), identity.apiMajor,
                identity.apiMinor, params.size());
  out += line;
  if (!extended.description.empty()) out += extended.description + "\n";
  if (!extended.about.empty()) out += extended.about + "\n";

  // Groups in order of first use; the indices stay the host's.
  std::vector<std::string> groups;
  for (const ParamView& p : params)
    if (std::find(groups.begin(), groups.end(), p.info.group) == groups.end())
      groups.push_back(p.info.group);
  // Headings are dropped only when all parameters share the one empty group name. With no
  // parameters `groups` is empty, so neither a heading nor the column header is printed.
  const bool grouped = !(groups.size() == 1 && groups[0].empty());

  // These widths must match those used for the rows below. The first seven characters stand over
  // the two spaces, three-digit index and two spaces that start each row.
  const std::string header = "    #  " + padded("name", 16) +
                             padded("display name", 18) + padded("type", 7) +
                             padded("default", 21) + padded("shows", 20) + "range / options\n";
  if (!grouped) out += header;
  for (const std::string& group : groups) {
    if (grouped) out += "\n" + (group.empty() ? std::string("(no group)") : group) + "\n" + header;
    for (const ParamView& p : params) {
      if (p.info.group != group) continue;
      std::string def = formatNumber(p.info.defaultValue);
      // Stays empty for text, file and buffer parameters, which leaves padding at the end of the
      // row; the loop after the row is built strips it.
      std::string range;
      if (isOption(p)) {
        // Shows the default as a label when an element has exactly that value; otherwise the
        // number stays.
        for (const ffhost::OptionElement& e : p.info.elements)
          if (e.value == p.info.defaultValue) def = "\"" + e.name + "\"";
        range = "options:";
      } else if (isNumeric(p)) {
        float lo = 0.0f, hi = 1.0f;
        rangeOf(p, &lo, &hi);
        range = formatNumber(lo) + " .. " + formatNumber(hi);
      }
      std::snprintf(line, sizeof line, "%3u", p.info.index);
      out += "  " + std::string(line) + "  " + padded(p.info.name, 16) +
             padded("\"" + p.shown() + "\"", 18) +
             padded(ffhost::parameterTypeName(p.info.type), 7) + padded(def, 21) +
             padded(p.valueText.empty() ? "-" : p.valueText, 20) + range;
      while (!out.empty() && out.back() == ' ') out.pop_back();
      out += "\n";
      const std::string note = verbose ? parameterNote(identity, p.info.name) : std::string();
      if (!note.empty()) out += "         " + note + "\n";
      if (isOption(p)) {
        // Options on their own lines, wrapped, each with the value it sends.
        std::string row = "        ";
        for (size_t i = 0; i < p.info.elements.size(); ++i) {
          const ffhost::OptionElement& e = p.info.elements[i];
          const std::string item = "\"" + e.name + "\"=" + formatNumber(e.value) +
                                   (i + 1 < p.info.elements.size() ? "," : "");
          // Breaks before an item that would take the row past 100 bytes, counting the space in
          // front: a row of 90 takes an item of 9 but not one of 10. The second test keeps an
          // overlong first item from leaving a blank line, since a row of 8 is only the indent.
          if (row.size() + item.size() + 1 > 100 && row.size() > 8) {
            out += row + "\n";
            row = "        ";
          }
          row += " " + item;
        }
        out += row + "\n";
      }
    }
  }
  return out;
}

}  // namespace zvr
