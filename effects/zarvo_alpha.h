#pragma once
// Zarvo Alpha: the person in the picture found by the built-in network and
// handed on as a matte, for any alpha-aware effect after it in a chain.
#include "ffglkit/plugin.h"
#include "finder/person_finder.h"
#include "net/person_matte.h"

namespace zv {

class ZarvoAlpha : public ffkit::Plugin {
 public:
  ZarvoAlpha();
  ~ZarvoAlpha() override;

  // The matte shape and view the parameters ask for now.
  net::MatteShape shape() const;
  net::MatteView view() const;
  finder::FinderMode finderMode() const;
  finder::People people() const;
  const net::PersonMatte& person() const { return person_; }
  const finder::PersonFinder& finder() const { return finder_; }

 protected:
  bool onInitGL() override;
  FFResult render(const FFProcessOpenGLRecord& frame) override;
  void onCleanupGL() override;

 private:
  float value(const char* name) const;

  finder::PersonFinder finder_;
  net::PersonMatte person_;
};

}  // namespace zv
