#version 410 core
// A pose crop's numbers for the CPU to read back, two texels from uFirst:
//   (presence, hips x, hips y, reach x), (reach y, 0, 0, 0)
// with the points in the crop's input pixels. The vector of landmarks is
// stored four channels to a texel along row 0.
out vec4 result;
uniform sampler2D uLandmarks;
uniform sampler2D uPresence;  // the probability that a pose is in the crop, in texel (0, 0)
uniform int uFirst;
uniform ivec4 uChannels;      // hips x, hips y, reach x, reach y

float channel(int c) { return texelFetch(uLandmarks, ivec2(c / 4, 0), 0)[c % 4]; }

void main() {
  int i = int(gl_FragCoord.x) - uFirst;
  float presence = texelFetch(uPresence, ivec2(0), 0).r;
  result = i == 0 ? vec4(presence, channel(uChannels.x), channel(uChannels.y), channel(uChannels.z))
                  : vec4(channel(uChannels.w), 0.0, 0.0, 0.0);
}
