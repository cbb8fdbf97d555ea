#pragma once
// The plug-ins' parameters as the host sees them, and the command-line texts
// that set them: "--set Name=value" and "--sheet Name=from:to:count", each
// optionally addressed to one plug-in of the chain ("2:Name=value").
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ffhost/plugin.h"

namespace zvr {

// One parameter: what the global queries answer plus the display name an
// instance gives (empty when unknown; the name stands in).
struct ParamView {
  ffhost::ParameterInfo info;
  std::string displayName;
  std::string valueText;  // the instance's text of the default value; empty when unknown

  const std::string& shown() const { return displayName.empty() ? info.name : displayName; }
};

// A value ready for FF_SET_PARAMETER.
struct ParameterSetting {
  size_t stage = 0;  // the plug-in's position in the chain, from 0
  uint32_t index = 0;
  std::string name;
  float value = 0.0f;
  std::string shownValue;  // "0.075" or the option label
};

// "Name=value". Name: the parameter's name or display name, exactly or else
// ignoring case. Value: a number (clamped to the range, with a warning) or, for
// an option parameter, one of its labels (exactly or ignoring case) or its
// position 0, 1, ... Throws RenderError naming the valid names or labels.
// `option` is the command-line option the text came with, for messages.
ParameterSetting parseSetting(const std::vector<ParamView>& params, const std::string& text,
                              std::vector<std::string>* warnings,
                              const std::string& option = "--set");

// The label of the mask source the settings choose (each parameter's last
// setting, else its default) when that source reads the input's alpha: the
// plug-in has a "Mask_Source" option, its label starts with "Alpha", and
// "Scope" is not "Full Frame". Empty otherwise.
std::string alphaMaskSource(const std::vector<ParamView>& params,
                            const std::vector<ParameterSetting>& settings);

// Whether the option parameter `name` has an element labelled `label`.
bool offersOption(const std::vector<ParamView>& params, const std::string& name,
                  const std::string& label);

// The mask source that finds the person without a matte, where a plug-in has it.
constexpr const char* kPersonMaskSource = "Person (built-in)";

// The one line the tools print when they choose kPersonMaskSource for an input
// without alpha, `alphaSource` being the plug-in's default they leave.
std::string personChoiceNote(const std::string& alphaSource);

// Whether any of `settings` sets the parameter `name` of plug-in `stage`.
bool setsParameter(const std::vector<ParameterSetting>& settings, size_t stage,
                   const std::string& name);

// A contact sheet: one picture per value of one parameter.
struct SheetSpec {
  size_t stage = 0;  // as in ParameterSetting
  uint32_t index = 0;
  std::string name;
  std::string shownName;
  std::vector<ParameterSetting> cells;
};

// "Name=from:to:count": `count` values evenly from `from` to `to` (numbers, or
// labels/positions for an option parameter). "Name" alone: every option of an
// option parameter, or six values over a range parameter's whole range.
SheetSpec parseSheet(const std::vector<ParamView>& params, const std::string& text,
                     std::vector<std::string>* warnings);

constexpr int kMaxSheetCells = 64;

// One plug-in of the chain as the command line addresses it.
struct ChainPlugin {
  std::string name;  // as FF_GET_INFO gives it
  std::vector<ParamView> params;
};

// The same texts for a chain. "2:Name=value" goes to the chain's second
// plug-in, "Plug-in Name:Name=value" to the plug-in of that name (exactly,
// else ignoring case), a bare "Name=value" to the first plug-in that has the
// parameter (with one plug-in, exactly as above). Throws RenderError for a
// position or name the chain does not have (naming what it has) and for a
// name that fits more than one plug-in. A key whose text before the colon
// names no plug-in but that is itself a parameter's name stays that name.
// The results carry the plug-in's position.
ParameterSetting parseSetting(const std::vector<ChainPlugin>& chain, const std::string& text,
                              std::vector<std::string>* warnings,
                              const std::string& option = "--set");
SheetSpec parseSheet(const std::vector<ChainPlugin>& chain, const std::string& text,
                     std::vector<std::string>* warnings);

// "2:Mask_Source=<label>" for the first plug-in of the chain whose
// Mask_Source offers `label` (what --luma-key and --person set); without one,
// the bare text, whose error then says what the chain has.
std::string maskSourceSetting(const std::vector<ChainPlugin>& chain, const std::string& label);

// The settings of plug-in `stage` of the chain.
std::vector<ParameterSetting> settingsOf(size_t stage, const std::vector<ParameterSetting>& all);

// Each of `values` (a plug-in's parameters in order, as chainValues gives
// them) as a setting, for the checks that take settings.
std::vector<ParameterSetting> settingsFrom(const std::vector<ParamView>& params,
                                           const std::vector<float>& values, size_t stage);

// The --list text: identity and version, the extended information's texts,
// then the parameters under their groups (groups in order of first use,
// parameters by index within each), each with its value text. A plug-in that
// names no groups gets one flat list. `verbose` adds a line of what each
// parameter does, where the tool has one for the plug-in.
std::string formatParameterList(const ffhost::PluginIdentity& identity,
                                const ffhost::ExtendedIdentity& extended,
                                const std::vector<ParamView>& params, bool verbose = false);

// Short text of a number: "0.075", "225", "0.3333".
std::string formatNumber(double value);

}  // namespace zvr
