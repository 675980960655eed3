#pragma once
// The bytes of the window program's shared object, built into the executable.

extern "C" const unsigned char zelmora_window_image[];
extern "C" const unsigned char zelmora_window_image_end[];
