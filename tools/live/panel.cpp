/*
 * Draws the ImGui side panel and the red banner. The constructor runs once per chain: it uploads
 * the thumbnails and sorts parameter positions into groups, one entry per plug-in in runner order.
 * draw walks the runner of the app by the same index, so that runner must hold the chain the
 * constructor saw. Values are read from the app on every draw, and edits go back to it through
 * setParameter, press, step or bpm, so the panel keeps no copy of a value between frames.
 */
#include "panel.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "live_app.h"

namespace zvl {

namespace ffgl = ffhost::ffgl;

Panel::Panel(const zvr::EffectRunner& runner) {
  for (size_t i = 0; i < runner.size(); ++i) {
    Thumbnail t;
    const ffhost::Image picture = runner.plugin(i).thumbnail();
    if (!picture.empty()) {
      // Texture binding and unpack alignment belong to the context, not to this texture, so both
      // are noted here and put back after the upload.
      GLint bound = 0, alignment = 4;
      glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
      glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
      t.texture = makeTexture();
      t.width = picture.width;
      t.height = picture.height;
      glBindTexture(GL_TEXTURE_2D, t.texture.get());
      // Just level 0 is uploaded. GL's default minifying filter expects mipmaps, and without this
      // line the texture would be incomplete and not show.
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      // The rows lie back to back. Had the alignment been left at 8, a 3-pixel row of 12 bytes
      // would be read as 16 and the picture would shear.
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      // Top row first, as ImGui reads it.
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, picture.width, picture.height, 0, GL_RGBA,
                   GL_UNSIGNED_BYTE, picture.pixels.data());
      glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
      glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    }
    // Pushed even when the plug-in has no picture, with an empty texture, so that thumbnails_[i]
    // stays in step with plug-in i.
    thumbnails_.push_back(std::move(t));

    // Groups keep the order of first use, and a group met again later joins its first entry:
    // parameters in groups A, B, A give A {0, 2} and B {1}.
    std::vector<std::pair<std::string, std::vector<size_t>>> groups;
    const std::vector<zvr::ParamView>& params = runner.stage(i).params;
    for (size_t k = 0; k < params.size(); ++k) {
      auto it = std::find_if(groups.begin(), groups.end(),
                             [&](const auto& g) { return g.first == params[k].info.group; });
      if (it == groups.end()) {
        groups.push_back({params[k].info.group, {}});
        // push_back may move the vector's storage, so the iterator is taken afresh.
        it = groups.end() - 1;
      }
      it->second.push_back(k);
    }
    groups_.push_back(std::move(groups));
  }
}

void Panel::drawBanner(const std::string& text, float width) {
  const ImGuiViewport* view = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(view->WorkPos);
  // Height 0 lets ImGui fit the strip to its wrapped text. The width is held at 1 or more because
  // ImGui would take 0 there as auto-fit too.
  ImGui::SetNextWindowSize(ImVec2(std::max(1.0f, width), 0.0f));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(190, 20, 20, 235));
  ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 255, 255, 255));
  ImGui::Begin("##banner", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize |
                   ImGuiWindowFlags_NoFocusOnAppearing);
  // Passed through "%s" so that a percent sign in the text is printed and not read as a format.
  ImGui::TextWrapped("%s", text.c_str());
  ImGui::End();
  ImGui::PopStyleColor(2);
}

namespace {

// The value text on the name's line, wrapped at the panel's edge.
void nameAndValueText(const char* name, const std::string& text) {
  ImGui::TextUnformatted(name);
  // Leaves before SameLine, or the next widget would land on the name's line.
  if (text.empty()) return;
  ImGui::SameLine();
  // Wrap position 0 means the window's right edge.
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextDisabled("%s", text.c_str());
  ImGui::PopTextWrapPos();
}

// The whole value text over a widget too narrow for it.
void valueTextOnHover(const std::string& text) {
  // IsItemHovered asks about the item submitted last, so this has to follow its widget directly.
  if (!text.empty() && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text.c_str());
}

}  // namespace

void Panel::draw(LiveApp& app, float x, float width) {
  const ImGuiViewport* view = ImGui::GetMainViewport();
  // Docked: the window's layout gives it its place; it is never moved over
  // the picture, and scrolls when the parameters are taller than the window.
  ImGui::SetNextWindowPos(ImVec2(view->WorkPos.x + x, view->WorkPos.y));
  ImGui::SetNextWindowSize(ImVec2(width, view->WorkSize.y));
  // Without NoBringToFrontOnFocus a click in the panel could lift it above other ImGui windows,
  // such as the banner.
  ImGui::Begin("zarvo-live", nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus);

  if (!app.alphaNotice().empty()) {
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 210, 90, 255));
    ImGui::TextWrapped("%s", app.alphaNotice().c_str());
    ImGui::PopStyleColor();
    if (app.canFindPerson() && ImGui::Button("Find the person: Mask Source \"Person (built-in)\""))
      app.usePersonFinder();
    ImGui::Separator();
  }

  ImGui::TextWrapped("%.1f fps   plug-ins' GPU time %.2f ms", app.frameRate(),
                     app.gpuMilliseconds());
  ImGui::TextWrapped("host time %.2f s, frame %ld", app.hostTime(), std::max(0L, app.hostFrame()));
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextDisabled("%s", app.inputDescription().c_str());
  ImGui::PopTextWrapPos();
  // DragFloat's limits hold for dragging, but a number typed after Ctrl+click can pass them; the
  // clamp turns a typed 500 into 300.
  float bpm = static_cast<float>(app.bpm());
  if (ImGui::DragFloat("BPM", &bpm, 0.5f, 20.0f, 300.0f, "%.1f"))
    app.bpm() = std::clamp(static_cast<double>(bpm), 20.0, 300.0);
  // The checkbox flips a local copy. The change itself is made by the Pause key's path, and the
  // next draw reads paused() again.
  bool paused = app.paused();
  if (ImGui::Checkbox("Pause (space)", &paused)) app.press(Key::Pause);
  ImGui::SameLine();
  if (ImGui::Button("Step")) app.step();
  ImGui::SameLine();
  if (ImGui::Button("Reset (R)")) app.press(Key::Reset);
  if (ImGui::Button("Screenshot (S)")) app.press(Key::Screenshot);
  ImGui::SameLine();
  if (ImGui::Button("Full screen (F)")) app.press(Key::FullScreen);
  if (app.canSave()) {
    ImGui::SameLine();
    if (ImGui::Button("Save settings")) app.saveSettings();
  }
  ImGui::TextDisabled("Tab hides this panel, Esc quits");

  const zvr::EffectRunner& runner = app.runner();
  for (size_t i = 0; i < runner.size(); ++i) {
    const zvr::ChainStage& stage = runner.stage(i);
    // Widget labels repeat from one parameter to the next ("##value"), so ImGui tells them apart
    // by the plug-in index pushed here and the parameter index pushed below.
    ImGui::PushID(static_cast<int>(i));
    // Longer names are cut to fit, 127 characters in all.
    char header[128];
    std::snprintf(header, sizeof header, "%zu. %s", i + 1, stage.identity.name.c_str());
    if (ImGui::CollapsingHeader(header, ImGuiTreeNodeFlags_DefaultOpen)) {
      const Thumbnail& t = thumbnails_[i];
      if (t.texture) {
        // Keeps the picture's shape at 96 wide: 320x180 is drawn 96x54. A width of 0 gives a
        // square instead of a division by zero.
        const float w = 96.0f, h = t.width > 0 ? w * t.height / t.width : w;
        ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(t.texture.get())),
                     ImVec2(w, h));
        ImGui::SameLine();
      }
      // The group keeps version and description stacked beside the thumbnail; without it the
      // description would start again at the left edge.
      ImGui::BeginGroup();
      ImGui::Text("version %u.%u", stage.extended.versionMajor, stage.extended.versionMinor);
      if (!stage.extended.description.empty())
        ImGui::TextWrapped("%s", stage.extended.description.c_str());
      ImGui::EndGroup();

      for (const auto& group : groups_[i]) {
        if (!group.first.empty()) {
          ImGui::Spacing();
          ImGui::TextDisabled("%s", group.first.c_str());
          ImGui::Separator();
        }
        for (size_t k : group.second) {
          const zvr::ParamView& p = stage.params[k];
          const ffhost::ParameterInfo& info = p.info;
          ImGui::PushID(static_cast<int>(k));
          float v = app.value(i, k);
          const char* label = p.shown().c_str();
          const std::string& text = app.valueText(i, k);
          // The name and the plug-in's value text on one line, the widget
          // under them at the panel's width.
          if (info.type != ffgl::kParamBoolean) {
            // A checkbox draws its own label, so booleans skip this and show their text after the
            // box.
            nameAndValueText(label, text);
            // A tiny negative width tells ImGui to stretch the widget to the right edge.
            ImGui::SetNextItemWidth(-FLT_MIN);
          }
          // An option that lists no elements falls through to the slider at the end.
          if (info.type == ffgl::kParamOption && !info.elements.empty()) {
            // Picks the element nearest to the value, since the value need not equal one exactly:
            // with elements 0, 0.5 and 1, a value of 0.4 selects 0.5. On a tie the earlier element
            // stays.
            size_t current = 0;
            for (size_t e = 1; e < info.elements.size(); ++e)
              if (std::fabs(info.elements[e].value - v) <
                  std::fabs(info.elements[current].value - v))
                current = e;
            if (ImGui::BeginCombo("##value", info.elements[current].name.c_str())) {
              for (size_t e = 0; e < info.elements.size(); ++e)
                if (ImGui::Selectable(info.elements[e].name.c_str(), e == current))
                  app.setParameter(i, k, info.elements[e].value);
              ImGui::EndCombo();
            }
            valueTextOnHover(text);
          } else if (info.type == ffgl::kParamBoolean) {
            bool on = v >= 0.5f;
            if (ImGui::Checkbox(label, &on)) app.setParameter(i, k, on ? 1.0f : 0.0f);
            valueTextOnHover(text);
            if (!text.empty()) {
              ImGui::SameLine();
              ImGui::PushTextWrapPos(0.0f);
              ImGui::TextDisabled("%s", text.c_str());
              ImGui::PopTextWrapPos();
            }
          } else if (info.type == ffgl::kParamText || info.type == ffgl::kParamFile ||
                     info.type == ffgl::kParamBuffer) {
            // These types get no editing widget, just the name of their type.
            ImGui::TextDisabled("(%s)", ffhost::parameterTypeName(info.type));
          } else {
            // Without a range answer a parameter travels as 0..1.
            const float lo = info.hasRange ? std::min(info.min, info.max) : 0.0f;
            // The ends are put in order, so a range given as 10 to 0 becomes a slider from 0 to
            // 10.
            const float hi = info.hasRange ? std::max(info.min, info.max) : 1.0f;
            const bool whole = info.type == ffgl::kParamInteger;
            if (ImGui::SliderFloat("##value", &v, lo, hi, whole ? "%.0f" : "%.3g"))
              app.setParameter(i, k, whole ? std::round(v) : v);
            valueTextOnHover(text);
          }
          ImGui::PopID();
        }
      }
    }
    // Outside the header's test, because the ID was pushed for a collapsed plug-in too.
    ImGui::PopID();
  }
  // ImGui wants End for every Begin, whatever Begin returned.
  ImGui::End();
}

}  // namespace zvl
