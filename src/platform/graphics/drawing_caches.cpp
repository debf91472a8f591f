/*
 * Empties cairo's caches before fontconfig's, because cached cairo fonts can hold fontconfig
 * objects.
 */
#include "platform/graphics/drawing_caches.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

namespace mirvo {

void ReleaseDrawingCaches() {
  cairo_debug_reset_static_data();
  FcFini();
}

}  // namespace mirvo
