// A message a web page posts to a script message handler of its web view
// (UserContentController.h): the handler's name and the posted value.
//
// A script's values arrive as DynamicValue: a boolean as a boolean; a number
// as an integer (int32 or int64) or as a double, as the engine chooses; a
// string as a string; an array as a list; an object as a dictionary whose
// keys are the object's property names; null and undefined as null. Readers
// take numbers through ScriptValue.h, which reads either form.
#pragma once

#include <string>

#include "QuorvelAds/platform/DynamicValue.h"

namespace QuorvelAds {

struct ScriptMessage {
  std::string name;
  DynamicValue body;
};

}  // namespace QuorvelAds
