/*
 * Looks up a one-line explanation of a parameter in a fixed table. The plug-in's identifier is
 * checked first, and only then is the table searched by parameter name, so a different plug-in
 * gets empty text even where a parameter name coincides. The table is constant, so lookups may
 * come in any order.
 */
#include "parameter_notes.h"

namespace zvr {

namespace {

// Both pointers refer to string literals, which last as long as the program, so nothing here is
// owned or freed.
struct Note {
  const char* name;
  // A hex escape swallows every hex digit after it, so a letter from A to F must not directly
  // follow one inside a literal.
  const char* text;
};

// Each says what the code does with the value; kept to one line.
const Note kNotes[] = {
    {"Layers", "how many copies of the figure stack up into the slab (rounded, at most 24)"},
    {"Depth", "how far the slab reaches from the figure, in picture heights"},
    {"Angle", "the direction the slab reaches: 0\xC2\xB0 right, 90\xC2\xB0 up, 225\xC2\xB0 down and left"},
    {"Glow", "brightness of the hue-tinted rim along the figure's outline"},
    {"Hue", "colour of the slab's sides and of the rim, round the colour wheel"},
    {"Volume_3D", "relights the result as a rounded body lit from the upper left; 0 is flat"},
    {"Mix", "the slab over the input: 0 is the input as it came, 100% the whole slab; debris shows either way"},
    {"Motion_Mode", "\"Motion\": the effect shows only where the picture moves, the input elsewhere"},
    {"Motion", "in Motion mode, how fully still areas show the input instead of the effect"},
    {"Motion_Sens", "how small a change counts as movement: for Motion mode and for where debris breaks off"},
    {"Motion_Decay", "how long movement is remembered: for Motion mode and for where debris breaks off"},
    {"Inertia", "how far the slab and the debris swing and lag behind the body's movement; 0 holds still"},
    {"Debris", "how many pieces break off the figure's outline where it moves; needs a Material"},
    {"Collide", "how strongly pieces bounce off the body, the ground and the frame's sides; 0 passes through"},
    {"Ground", "above 50%, falling pieces land on a floor at the bottom of the frame (Collide above 0)"},
    {"Material", "what the debris is and how it moves; \"None\" makes none, \"Auto\" the effect's own"},
    {"Edge_Smooth", "steadies a flickering outline: small changes of the matte follow slowly, large ones at once"},
    {"Scope", "\"Person\" finds the figure by Mask Source; \"Full Frame\" takes the whole picture"},
    // The first label is the plug-in's own text; readers take it to need the other plug-in.
    {"Mask_Source", "\"Alpha (ZarvoAlpha)\" is the input's own alpha, from whatever made it, not only Zarvo Alpha"},
    {"Luma_Key", "with Mask Source \"Luma Key\": pixels brighter than this are the figure"},
    {"Render_Scale", "size the effect renders at: Full, 75% or 50% of each side; Auto: full, at most about 4K"},
};

}  // namespace

std::string parameterNote(const ffhost::PluginIdentity& identity, const std::string& name) {
  if (identity.id != kNotedPluginId) return {};
  // The comparison is exact, case and underscores included: "Volume_3D" finds its note,
  // "volume_3d" does not. With duplicate names the earlier entry wins.
  for (const Note& n : kNotes)
    if (name == n.name) return n.text;
  // A parameter without an entry gives the same empty text as a foreign plug-in.
  return {};
}

}  // namespace zvr
