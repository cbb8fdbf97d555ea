// ---- debris common ----
// Every debris shader includes this text; it is put in place of the include
// line when the shaders are embedded. The numbers are the C++ side's (debris/materials.h),
// which the debris unit tests hold them to.

const int DEBRIS_PIECES = 96;  // one texel per piece in each state texture
// The piece atlas: one tile per piece, piece i in column i mod ATLAS_COLUMNS.
const int ATLAS_COLUMNS = 12;
const int ATLAS_ROWS = 8;
const vec2 ATLAS_GRID = vec2(ATLAS_COLUMNS, ATLAS_ROWS);
// A tile's list holds this many piece bits per channel: exact in a float.
const int LIST_BITS = 24;

// The materials' shapes (DebrisShape).
const int SHAPE_CHUNK = 0;
const int SHAPE_POLYGON = 1;
const int SHAPE_LEAF = 2;
const int SHAPE_DROPLET = 3;
const int SHAPE_CLOUD = 4;
const int SHAPE_GLINT = 5;
const int SHAPE_STREAK = 6;
const int SHAPE_GRAIN = 7;
const int SHAPE_PIXEL = 8;

// Hash of a 2D point to 0..1.
float h21(vec2 p) {
  p = fract(p * vec2(123.34, 456.21));
  p += dot(p, p + 45.32);
  return fract(p.x * p.y);
}

const float DCAM = 2.0;  // the camera stands about two frame heights away

// How much bigger a piece at depth z looks than at the body's depth.
float perspectiveAt(float z) { return DCAM / max(DCAM + z, 0.35); }

// A piece at pos (uv) seen at that perspective: x scaled by the aspect, moved
// away from the frame centre as it comes nearer.
vec2 onScreen(vec2 pos, float aspect, float persp) {
  vec2 centre = vec2(aspect * 0.5, 0.5);
  return centre + (vec2(pos.x * aspect, pos.y) - centre) * persp;
}
