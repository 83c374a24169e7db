# `cmake --install` lays down the shared library, the public headers and a CMake
# package, so that a host project builds with find_package(QuorvelAds) and
# links QuorvelAds::QuorvelAds. The installed headers are the public
# interface; each includes only installed headers.
include(CMakePackageConfigHelpers)

install(TARGETS QuorvelAds EXPORT QuorvelAdsTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES
  ${PROJECT_SOURCE_DIR}/QuorvelAds/HeadlessPlatform.h
  ${PROJECT_SOURCE_DIR}/QuorvelAds/QuorvelAds.h
  ${PROJECT_SOURCE_DIR}/QuorvelAds/QuorvelExport.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/QuorvelAds)
install(FILES
  ${PROJECT_SOURCE_DIR}/QuorvelAds/core/QVLoggingLevel.h
  ${PROJECT_SOURCE_DIR}/QuorvelAds/core/QVPrivacySettings.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/QuorvelAds/core)
# The entry class that makes the ad units, the units with the banner sizes,
# and what a host implements: the units' delegates and the native ad adapters.
install(FILES
  ${PROJECT_SOURCE_DIR}/QuorvelAds/units/Quorvel.h
  ${PROJECT_SOURCE_DIR}/QuorvelAds/units/QVBanner.h
  ${PROJECT_SOURCE_DIR}/QuorvelAds/units/QVBannerDelegate.h
  ${PROJECT_SOURCE_DIR}/QuorvelAds/units/QVConstants.h
  ${PROJECT_SOURCE_DIR}/QuorvelAds/units/QVInterstitial.h
  ${PROJECT_SOURCE_DIR}/QuorvelAds/units/QVInterstitialDelegate.h
  ${PROJECT_SOURCE_DIR}/QuorvelAds/units/QVNative.h
  ${PROJECT_SOURCE_DIR}/QuorvelAds/units/QVNativeAdAdapter.h
  ${PROJECT_SOURCE_DIR}/QuorvelAds/units/QVNativeDelegate.h
  ${PROJECT_SOURCE_DIR}/QuorvelAds/units/QVNativeViewAdapter.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/QuorvelAds/units)
# The view of a loaded banner, which the units hand to the host.
install(FILES
  ${PROJECT_SOURCE_DIR}/QuorvelAds/presentation/banner/BannerView.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/QuorvelAds/presentation/banner)
# The main run loop, which the host runs, and the values a host plays a
# page's script messages with.
install(FILES
  ${PROJECT_SOURCE_DIR}/QuorvelAds/platform/Duration.h
  ${PROJECT_SOURCE_DIR}/QuorvelAds/platform/DynamicValue.h
  ${PROJECT_SOURCE_DIR}/QuorvelAds/platform/RunLoop.h
  ${PROJECT_SOURCE_DIR}/QuorvelAds/platform/TaskQueue.h
  ${PROJECT_SOURCE_DIR}/QuorvelAds/platform/URL.h
  ${PROJECT_SOURCE_DIR}/QuorvelAds/platform/UUID.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/QuorvelAds/platform)
# The views, view controllers, windows and application a host touches, and
# the value types they use.
install(FILES
  ${PROJECT_SOURCE_DIR}/QuorvelAds/platform/ui/Application.h
  ${PROJECT_SOURCE_DIR}/QuorvelAds/platform/ui/Button.h
  ${PROJECT_SOURCE_DIR}/QuorvelAds/platform/ui/Color.h
  ${PROJECT_SOURCE_DIR}/QuorvelAds/platform/ui/Font.h
  ${PROJECT_SOURCE_DIR}/QuorvelAds/platform/ui/Geometry.h
  ${PROJECT_SOURCE_DIR}/QuorvelAds/platform/ui/Image.h
  ${PROJECT_SOURCE_DIR}/QuorvelAds/platform/ui/ImageView.h
  ${PROJECT_SOURCE_DIR}/QuorvelAds/platform/ui/InterfaceOrientation.h
  ${PROJECT_SOURCE_DIR}/QuorvelAds/platform/ui/Label.h
  ${PROJECT_SOURCE_DIR}/QuorvelAds/platform/ui/TapGestureRecognizer.h
  ${PROJECT_SOURCE_DIR}/QuorvelAds/platform/ui/TargetAction.h
  ${PROJECT_SOURCE_DIR}/QuorvelAds/platform/ui/View.h
  ${PROJECT_SOURCE_DIR}/QuorvelAds/platform/ui/ViewController.h
  ${PROJECT_SOURCE_DIR}/QuorvelAds/platform/ui/Window.h
  ${PROJECT_SOURCE_DIR}/QuorvelAds/platform/ui/WindowScene.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/QuorvelAds/platform/ui)
install(EXPORT QuorvelAdsTargets NAMESPACE QuorvelAds::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/QuorvelAds)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/QuorvelAdsConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/QuorvelAdsConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/QuorvelAds)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/QuorvelAdsConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/QuorvelAdsConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/QuorvelAdsConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/QuorvelAds)
