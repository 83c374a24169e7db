/*
 * Resolves the close and replay button images by name from the SDK bundle; a missing resource
 * stops the process through fatalError.
 */
#include "QuorvelAds/core/ButtonImages.h"

#include <string>

#include "QuorvelAds/platform/FatalError.h"

namespace QuorvelAds {

Image closeIconImage() { return buttonImage(*Bundle::sdk(), "xmark"); }

Image replayIconImage() { return buttonImage(*Bundle::sdk(), "arrow.clockwise"); }

Image buttonImage(const Bundle& bundle, std::string_view name) {
  std::optional<std::filesystem::path> file = bundle.pathForImageResource(name);
  if (!file) fatalError("the image \"" + std::string(name) + "\" is missing from the SDK bundle");
  return Image(std::string(name), std::move(*file));
}

}  // namespace QuorvelAds
