#include "QuorvelAds/platform/store/ProductSheet.h"

#include <utility>

namespace QuorvelAds {

namespace {

// The close control's place: near the top left corner of the safe area.
constexpr double kCloseMargin = 16;
constexpr Size kCloseSize{60, 44};

}  // namespace

void ProductSheet::loadProduct(DynamicValue::Dictionary parameters, LoadCompletion completion) {
  parameters_ = std::move(parameters);
  {
    std::lock_guard lock(loadMutex_);
    pendingLoad_.swap(completion);
  }
  // The completion of an earlier load, replaced, goes here, without the
  // lock: what it holds may ask about this sheet's load as it goes.
}

bool ProductSheet::completeLoad(bool loaded, std::optional<PlatformError> error) {
  LoadCompletion completion;
  {
    std::lock_guard lock(loadMutex_);
    completion = std::exchange(pendingLoad_, nullptr);
  }
  if (!completion) return false;
  completion(loaded, std::move(error));
  return true;
}

bool ProductSheet::isLoading() const {
  std::lock_guard lock(loadMutex_);
  return pendingLoad_ != nullptr;
}

const std::shared_ptr<Button>& ProductSheet::closeButton() {
  view();
  return closeButton_;
}

void ProductSheet::loadView() {
  // Whole or not at all: a view kept without its close control, where memory
  // ran out in the middle, would come up at the next presentation with no
  // way for the user to close it.
  auto close = std::make_shared<Button>(Rect(Point{kCloseMargin, kCloseMargin}, kCloseSize));
  close->setTitle("Done");
  close->addTouchUpInsideAction(std::static_pointer_cast<ProductSheet>(shared_from_this()), &ProductSheet::closeTapped);
  ViewController::loadView();
  try {
    view()->addSubview(close);
  } catch (...) {
    setView(nullptr);
    throw;
  }
  closeButton_ = std::move(close);
}

void ProductSheet::viewDidLayoutSubviews() {
  const EdgeInsets insets = view()->safeAreaInsets();
  closeButton_->setFrame(Rect(Point{insets.left + kCloseMargin, insets.top + kCloseMargin}, kCloseSize));
}

void ProductSheet::closeTapped(Button& /*button*/) {
  if (const std::shared_ptr<ProductSheetDelegate> delegate = delegate_.lock()) {
    delegate->productViewControllerDidFinish(*this);
  }
}

}  // namespace QuorvelAds
