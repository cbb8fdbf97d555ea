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
