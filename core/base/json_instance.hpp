#pragma once
// Every file of ours is compiled with this header first (a forced include, set in the top
// CMakeLists.txt). The JSON type's members are then compiled once, in json_instance.cpp,
// instead of again in each of the several hundred files that use JSON: that was about a
// third of the time of compiling a typical file.

#include <nlohmann/json.hpp>

extern template class nlohmann::basic_json<>;
