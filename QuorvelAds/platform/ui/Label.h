// Label (headless): a view that shows one line of text. Labels take no
// touches until told to (setUserInteractionEnabled), as on the platform.
// Main thread only.
#pragma once

#include <string>

#include "QuorvelAds/QuorvelExport.h"
#include "QuorvelAds/platform/ui/Font.h"
#include "QuorvelAds/platform/ui/View.h"

namespace QuorvelAds {

enum class TextAlignment { natural, left, center, right };

class QUORVEL_EXPORT Label : public View {
 public:
  explicit Label(Rect frame = {});

  const std::string& text() const { return text_; }
  void setText(std::string text) { text_ = std::move(text); }
  const Font& font() const { return font_; }
  void setFont(Font font) { font_ = font; }
  const Color& textColor() const { return textColor_; }
  void setTextColor(Color color) { textColor_ = color; }
  TextAlignment textAlignment() const { return textAlignment_; }
  void setTextAlignment(TextAlignment alignment) { textAlignment_ = alignment; }

  // The text's size in the label's font (Font.h).
  Size sizeThatFits(Size size) const override;

 private:
  std::string text_;
  Font font_;
  Color textColor_;
  TextAlignment textAlignment_ = TextAlignment::natural;
};

}  // namespace QuorvelAds
