// Image (headless): an image resource by name and file, with the rendering
// mode the platform would draw it in. Nothing decodes or draws it here; views
// keep it and tests read it back.
#pragma once

#include <filesystem>
#include <string>

namespace QuorvelAds {

class Image {
 public:
  enum class RenderingMode {
    automatic,       // as the image says
    alwaysTemplate,  // tinted with the view's colour
  };

  Image(std::string name, std::filesystem::path file, RenderingMode mode = RenderingMode::automatic)
      : name_(std::move(name)), file_(std::move(file)), mode_(mode) {}

  const std::string& name() const { return name_; }
  const std::filesystem::path& file() const { return file_; }
  RenderingMode renderingMode() const { return mode_; }

  Image withRenderingMode(RenderingMode mode) const { return Image(name_, file_, mode); }

 private:
  std::string name_;
  std::filesystem::path file_;
  RenderingMode mode_;
};

}  // namespace QuorvelAds
