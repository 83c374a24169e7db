// Image (headless): an image as views keep it. Nothing draws it here; tests
// read it back. Two kinds:
// - a named image file with the rendering mode the platform would draw it in
//   (button artwork): never decoded;
// - an image decoded from data (decodeImage, ImageDecoding.h: creative
//   images): no name or file, and its size in pixels.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "QuorvelAds/platform/ui/Geometry.h"

namespace QuorvelAds {

class Image {
 public:
  enum class RenderingMode {
    automatic,       // as the image says
    alwaysTemplate,  // tinted with the view's colour
  };

  Image(std::string name, std::filesystem::path file, RenderingMode mode = RenderingMode::automatic)
      : name_(std::move(name)), file_(std::move(file)), mode_(mode) {}

  // An image decoded from data, `pixelSize` pixels wide and high.
  explicit Image(Size pixelSize) : pixelSize_(pixelSize) {}

  const std::string& name() const { return name_; }
  const std::filesystem::path& file() const { return file_; }
  RenderingMode renderingMode() const { return mode_; }
  // The size in pixels of an image decoded from data; none for a named file.
  const std::optional<Size>& pixelSize() const { return pixelSize_; }

  Image withRenderingMode(RenderingMode mode) const {
    Image image = *this;
    image.mode_ = mode;
    return image;
  }

  bool operator==(const Image&) const = default;

 private:
  std::string name_;
  std::filesystem::path file_;
  RenderingMode mode_ = RenderingMode::automatic;
  std::optional<Size> pixelSize_;
};

}  // namespace QuorvelAds
