// The window program's shared object, taken into the executable's read-only
// data at build time; ZELMORA_WINDOW_OBJECT names the file.
#include "ui/WindowImage.h"

asm(".section .rodata.zelmora_window,\"a\",@progbits\n"
    ".balign 64\n"
    ".globl zelmora_window_image\n"
    ".hidden zelmora_window_image\n"
    "zelmora_window_image:\n"
    ".incbin \"" ZELMORA_WINDOW_OBJECT "\"\n"
    ".globl zelmora_window_image_end\n"
    ".hidden zelmora_window_image_end\n"
    "zelmora_window_image_end:\n"
    ".previous\n");
