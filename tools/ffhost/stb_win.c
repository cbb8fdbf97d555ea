/* The stb_image and stb_image_write implementations for the Windows host. On
   Linux the host links the system's stb library instead; on Windows there is
   none, so the headers are compiled here once. */
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
/* The host's paths are UTF-8; open them through their UTF-16 form. */
#define STBI_WINDOWS_UTF8
#define STBIW_WINDOWS_UTF8
#include <stb_image.h>
#include <stb_image_write.h>
