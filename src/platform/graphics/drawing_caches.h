#pragma once

namespace mirvo {

// Frees what cairo and fontconfig keep for the life of the process (the
// fonts found and their faces), so that a leak checker sees nothing left at
// exit. Only after the last picture: no cairo object may be alive. Calling
// it again, or with nothing drawn, does no harm.
void ReleaseDrawingCaches();

}  // namespace mirvo
