#pragma once
// A chain's parameter values in a small INI file, shared by zarvo-render
// (--settings, --save-settings) and zarvo-live (--settings):
//
//   [Zarvo Veldra]          ; a plug-in of the chain: its name or position
//   Layers = 24             ; a parameter: any value --set takes
//   Material = Leaf Paper
//
// Keys before any section go to the first plug-in that has the parameter, as
// a bare --set does. inih reads the file, so a syntax error's line number is
// the library's own.
#include <string>
#include <vector>

#include "param_settings.h"

namespace zvr {

// Every setting of the file at `path`, in file order. Throws RenderError at
// "<path> line N" for a line inih cannot read or a setting --set would refuse,
// and at <path> for a file that cannot be read. Clamped values add warnings
// that name the line.
std::vector<ParameterSetting> readSettingsFile(const std::string& path,
                                               const std::vector<ChainPlugin>& chain,
                                               std::vector<std::string>* warnings);

// Each parameter's value, per plug-in and in parameter order: its default,
// then `settings` in order.
std::vector<std::vector<float>> chainValues(const std::vector<ChainPlugin>& chain,
                                            const std::vector<ParameterSetting>& settings);

// The file's text for `values` (shaped as chainValues gives them): a section
// per plug-in (its name, or its position where the name is not unique), every
// numeric and option parameter, numbers with enough digits to come back as
// the same float, options by label.
std::string formatSettingsFile(const std::vector<ChainPlugin>& chain,
                               const std::vector<std::vector<float>>& values);

// Writes `text` to `path` under a temporary name first: a failed write leaves
// no half-written file. Throws RenderError.
void writeSettingsFile(const std::string& path, const std::string& text);

}  // namespace zvr
