/*
 * Converts a JSON value into a database parameter Value.
 */
#include "db.h"

namespace pagora::cloud {

Value jsonToValue(const nlohmann::json& v) {
  if (v.is_null()) return nullptr;
  // Booleans become 0 or 1, matching the integer booleans stored in the database.
  if (v.is_boolean()) return static_cast<int64_t>(v.get<bool>() ? 1 : 0);
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_number_unsigned()) return static_cast<int64_t>(v.get<uint64_t>());
  if (v.is_number_float()) return v.get<double>();
  if (v.is_string()) return v.get<std::string>();
  // Arrays and objects are stored as their serialized JSON text.
  return v.dump();
}

}  // namespace pagora::cloud
