// zv_shader_dump <output directory>
// Writes veldra_main.frag and veldra_main.vert: the fragment text of the main
// program as the kit builds it for KOVA_Veldra (kit header, effect header, one
// uniform per parameter, framework text) and the effect vertex shader.
// Needs no GL context: the text is complete once the effect is constructed.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "effects/kova_veldra.h"
#include "ffglkit/plugin.h"

namespace {

bool writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  out.close();
  if (!out) {
    std::cerr << "zv_shader_dump: cannot write " << path << "\n";
    return false;
  }
  std::cout << path << "\n";
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: zv_shader_dump <output directory>\n";
    return 2;
  }
  const std::string dir = argv[1];
  const zv::KOVA_Veldra effect;
  const bool ok = writeFile(dir + "/veldra_main.frag", effect.mainFragmentText()) &&
                  writeFile(dir + "/veldra_main.vert", effect.vertexText());
  return ok ? 0 : 1;
}
