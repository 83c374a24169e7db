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
  std::lock_guard lock(loadMutex_);
  pendingLoad_ = std::move(completion);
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
  ViewController::loadView();
  closeButton_ = std::make_shared<Button>(Rect(Point{kCloseMargin, kCloseMargin}, kCloseSize));
  closeButton_->setTitle("Done");
  closeButton_->addTouchUpInsideAction(std::static_pointer_cast<ProductSheet>(shared_from_this()),
                                       &ProductSheet::closeTapped);
  view()->addSubview(closeButton_);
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
