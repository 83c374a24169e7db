// Geometry in points: a point, a size, a rectangle (origin at the top left,
// y growing downwards, as on the screen) and edge insets. Plain values,
// usable on any thread.
#pragma once

#include <algorithm>

namespace QuorvelAds {

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size&) const = default;
};

// Distances inwards from each edge of a rectangle.
struct EdgeInsets {
  double top = 0;
  double left = 0;
  double bottom = 0;
  double right = 0;
  bool operator==(const EdgeInsets&) const = default;
};

struct Rect {
  Point origin;
  Size size;

  constexpr Rect() = default;
  constexpr Rect(Point rectOrigin, Size rectSize) : origin(rectOrigin), size(rectSize) {}
  constexpr Rect(double x, double y, double width, double height) : origin{x, y}, size{width, height} {}

  // Rectangles with a negative width or height are read as their
  // standardised form (the same area with a positive size).
  double minX() const { return std::min(origin.x, origin.x + size.width); }
  double maxX() const { return std::max(origin.x, origin.x + size.width); }
  double minY() const { return std::min(origin.y, origin.y + size.height); }
  double maxY() const { return std::max(origin.y, origin.y + size.height); }
  double midX() const { return origin.x + size.width / 2; }
  double midY() const { return origin.y + size.height / 2; }
  double width() const { return maxX() - minX(); }
  double height() const { return maxY() - minY(); }

  // No area: a width or height of 0.
  bool isEmpty() const { return size.width == 0 || size.height == 0; }

  // Whether the point lies inside (the left and top edges count, the right
  // and bottom ones do not).
  bool contains(Point point) const {
    return point.x >= minX() && point.x < maxX() && point.y >= minY() && point.y < maxY();
  }

  // Whether the two share an area: rectangles that only touch along an edge
  // or at a corner do not, and an empty rectangle intersects nothing.
  bool intersects(const Rect& other) const {
    return std::max(minX(), other.minX()) < std::min(maxX(), other.maxX()) &&
           std::max(minY(), other.minY()) < std::min(maxY(), other.maxY());
  }

  Rect offsetBy(double dx, double dy) const { return Rect(origin.x + dx, origin.y + dy, size.width, size.height); }

  // The rectangle moved inwards by the insets.
  Rect insetBy(const EdgeInsets& insets) const {
    return Rect(origin.x + insets.left, origin.y + insets.top, size.width - insets.left - insets.right,
                size.height - insets.top - insets.bottom);
  }

  bool operator==(const Rect&) const = default;
};

}  // namespace QuorvelAds
