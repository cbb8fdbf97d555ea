#pragma once
// Every GL call of the plug-in goes through GLEW's entry points.
#include <GL/glew.h>
