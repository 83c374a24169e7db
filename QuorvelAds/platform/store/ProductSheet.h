// ProductSheet (headless): the App Store's product sheet, a view controller
// that shows an app's store page inside the host app. Made with
// std::make_shared, presented like any view controller (ViewController.h).
//
// Loading: `loadProduct` starts loading the product that a parameter
// dictionary names (ProductParameterKeys.h). Nothing is fetched: the
// platform's side (a test, or a host playing the platform) completes the load
// with `completeLoad`, before, during or after a presentation. The completion
// runs on the thread that completes the load, since the platform may deliver
// it on any thread.
//
// Closing: the sheet's view holds a close button; a tap on it
// (HeadlessPlatform::tap) tells the delegate (held weakly)
// `productViewControllerDidFinish`. The sheet does not dismiss itself: its
// delegate does.
//
// Main thread only, like every view controller, except `completeLoad` and
// `isLoading`, which any thread may call.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "QuorvelAds/platform/DynamicValue.h"
#include "QuorvelAds/platform/PlatformError.h"
#include "QuorvelAds/platform/ui/Button.h"
#include "QuorvelAds/platform/ui/SDKViewController.h"
#include "QuorvelAds/platform/ui/ViewController.h"

namespace QuorvelAds {

class ProductSheet;

class ProductSheetDelegate {
 public:
  virtual ~ProductSheetDelegate() = default;
  // The user tapped the sheet's close control.
  virtual void productViewControllerDidFinish(ProductSheet& sheet) = 0;
};

class ProductSheet : public ViewController {
 public:
  // The platform's sheet, which the SDK presents: not the host's code.
  ProductSheet() { markAsSDKController(*this); }

  // Whether the product loaded; the error, when the load failed with one (a
  // failure may also come without an error).
  using LoadCompletion = std::function<void(bool loaded, std::optional<PlatformError> error)>;

  void setDelegate(std::weak_ptr<ProductSheetDelegate> delegate) { delegate_ = std::move(delegate); }

  // Starts loading; `completion` runs once, when the load is completed. A
  // later call replaces a load still pending, whose completion goes then,
  // without the sheet's lock.
  void loadProduct(DynamicValue::Dictionary parameters, LoadCompletion completion);
  // The parameters of the last load started; none before the first.
  const std::optional<DynamicValue::Dictionary>& productParameters() const { return parameters_; }

  // The platform's side: completes the pending load, running its completion
  // on the calling thread. Gives false (and runs nothing) when no load is
  // pending.
  bool completeLoad(bool loaded, std::optional<PlatformError> error = std::nullopt);
  bool isLoading() const;

  // The close control (in the sheet's view, which this loads).
  const std::shared_ptr<Button>& closeButton();

  void loadView() override;
  void viewDidLayoutSubviews() override;

 private:
  void closeTapped(Button& button);

  std::weak_ptr<ProductSheetDelegate> delegate_;
  std::optional<DynamicValue::Dictionary> parameters_;
  std::shared_ptr<Button> closeButton_;
  mutable std::mutex loadMutex_;
  LoadCompletion pendingLoad_;  // guarded by loadMutex_
};

}  // namespace QuorvelAds
