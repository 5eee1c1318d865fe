// Image dimension probe: width and height in pixels of GIF, BMP and JPEG files, read from their
// headers through the file services and remembered in a process-wide cache of 100 entries.
#ifndef VELLUMIX_SERVICES_IMAGE_PROBE_H
#define VELLUMIX_SERVICES_IMAGE_PROBE_H

#include <cstdint>
#include <string>

// The height of the image at `path` if `wantHeight`, else its width; 0 for a file of no known
// format; -1 when the file cannot be opened or read. Safe to call from several threads.
std::int32_t ProbeImageSize(const std::string& path, bool wantHeight);

#endif  // VELLUMIX_SERVICES_IMAGE_PROBE_H
