/*
 * Asks glibc to return free heap memory to the system; elsewhere does nothing.
 */
#include "platform/memory_trim.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace tarko::platform {

void ReturnFreeMemory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

}  // namespace tarko::platform
