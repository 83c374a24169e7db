/*
 * Labels ignore touches until enabled, and size themselves to their text.
 */
#include "QuorvelAds/platform/ui/Label.h"

namespace QuorvelAds {

Label::Label(Rect frame) : View(frame) { setUserInteractionEnabled(false); }

// The offered size is ignored; only the text and the font decide the result.
Size Label::sizeThatFits(Size) const { return font_.sizeOfText(text_); }

}  // namespace QuorvelAds
