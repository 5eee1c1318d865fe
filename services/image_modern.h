// Image sizes of the kinds the probe reads only when asked for all kinds: PNG, WebP, AVIF and SVG.
// Each parser is handed a reader positioned at the file's first byte.
#ifndef VELLUMIX_SERVICES_IMAGE_MODERN_H
#define VELLUMIX_SERVICES_IMAGE_MODERN_H

#include <vector>

#include "services/image_probe.h"
#include "services/image_reader.h"

// How many first bytes IdentifyModernImage needs to see.
constexpr std::size_t kModernHeadSize = 12;

enum class ModernKind : int { None = 0, Png = 1, Webp = 2, Avif = 3, Svg = 4 };

// The kind the first bytes `head` (up to kModernHeadSize of them) announce; None for others.
ModernKind IdentifyModernImage(const std::vector<unsigned char>& head);

// Measures a file of kind `kind` from its first byte: Measured with `size` filled, Malformed when
// the file does not give both numbers, Failed when reading failed.
MeasureOutcome MeasureModernImage(CHeaderReader& reader, ModernKind kind, ImageSize& size);

#endif  // VELLUMIX_SERVICES_IMAGE_MODERN_H
