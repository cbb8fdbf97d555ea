#pragma once
// The panel: what each plug-in of the chain answers through plugMain (name,
// version, thumbnail, its parameters in their groups with the plug-in's own
// value text), the host's clock and tempo, pause and step, the frame rate and
// the plug-ins' GPU time. Every change goes through LiveApp::setParameter.
// Every text wraps at the panel's edge: a value text is never cut.
#include <string>
#include <vector>

#include "render/effect_runner.h"
#include "gl_objects.h"

namespace zvl {

class LiveApp;

class Panel {
 public:
  // Uploads the plug-ins' thumbnails; needs the window's context.
  explicit Panel(const zvr::EffectRunner& runner);

  // Between ImGui::NewFrame and ImGui::Render: the panel docked `width`
  // pixels wide at `x`, the window's whole height, beside the picture.
  void draw(LiveApp& app, float x, float width);
  // A red strip across the top of the picture, `width` wide, with `text`;
  // shown with or without the panel.
  static void drawBanner(const std::string& text, float width);

 private:
  struct Thumbnail {
    Texture texture;
    int width = 0;
    int height = 0;
  };
  std::vector<Thumbnail> thumbnails_;
  // Per plug-in: parameter positions grouped, groups in order of first use.
  std::vector<std::vector<std::pair<std::string, std::vector<size_t>>>> groups_;
};

}  // namespace zvl
