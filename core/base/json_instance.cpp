// The one compiled copy of the JSON type's members (see json_instance.hpp).

#include "core/base/json_instance.hpp"

template class nlohmann::basic_json<>;
