// The bytes of the private objects, taken into the one program file's
// read-only data at build time; ZELMORA_WINDOW_OBJECT and
// ZELMORA_CALENDAR_OBJECT name the files.
#include "ui/Carried.h"

#include "cli/Calendar.h"
#include "ui/Window.h"

// Puts the file's bytes between the labels sym and sym_end in a read-only section. The file
// argument must be a string literal, as it is joined to its neighbours. Without .previous, what
// the compiler emits next would land in this section.
#define ZELMORA_CARRY(sym, file)                                                                             \
    asm(".section .rodata." #sym ",\"a\",@progbits\n"                                                        \
        ".balign 64\n"                                                                                       \
        ".globl " #sym "\n"                                                                                  \
        ".hidden " #sym "\n" #sym ":\n"                                                                      \
        ".incbin \"" file "\"\n"                                                                             \
        ".globl " #sym "_end\n"                                                                              \
        ".hidden " #sym "_end\n" #sym "_end:\n"                                                              \
        ".previous\n")

ZELMORA_CARRY(zelmora_window_image, ZELMORA_WINDOW_OBJECT);
ZELMORA_CARRY(zelmora_calendar_image, ZELMORA_CALENDAR_OBJECT);

// C linkage keeps the names equal to the assembler's labels; as arrays, they stand for the
// addresses themselves.
extern "C" const unsigned char zelmora_window_image[], zelmora_window_image_end[];
extern "C" const unsigned char zelmora_calendar_image[], zelmora_calendar_image_end[];

// Each end label marks the first byte past the object, so end minus start is its size.
const TCarriedObject kCarriedObjects[] = {
    {kWindowObject, zelmora_window_image, zelmora_window_image_end},
    {kCalendarObject, zelmora_calendar_image, zelmora_calendar_image_end},
};
// Counted here because the header declares the array without a bound, which std::size cannot
// measure.
const std::size_t kCarriedObjectCount = std::size(kCarriedObjects);
