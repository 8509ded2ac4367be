/*
 * Parses JSON through the library's event (SAX) interface, so the limits are checked as each event
 * arrives and not on a finished tree. LimitedBuilder keeps a stack of pointers to the open
 * containers and a parallel stack of key sets, one per open container. Each value lands in the
 * innermost open container, or becomes the root when none is open. Any handler returning false
 * ends the parse, and parseJsonLimited then yields nothing.
 */
#include "json_limit.h"

#include <set>
#include <string>
#include <vector>

namespace pagora::cloud {
namespace {

using json = nlohmann::json;

// Builds the document from parser events, refusing (and so stopping the parser) at the first container
// past the depth limit or the first repeated key.
class LimitedBuilder {
 public:
  explicit LimitedBuilder(size_t maxDepth) : maxDepth_(maxDepth) {}

  bool null() { return put(nullptr) != nullptr; }
  bool boolean(bool v) { return put(v) != nullptr; }
  bool number_integer(json::number_integer_t v) { return put(v) != nullptr; }
  bool number_unsigned(json::number_unsigned_t v) { return put(v) != nullptr; }
  bool number_float(json::number_float_t v, const json::string_t&) { return put(v) != nullptr; }
  bool string(json::string_t& v) { return put(std::move(v)) != nullptr; }
  bool binary(json::binary_t&) { return false; }
  bool start_object(std::size_t) { return open(json::object()); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool key(json::string_t& k) {
    // A key repeated within one object stops the parse. The set is the innermost open container's,
    // and start_object pushed it before any key arrives.
    if (!keys_.back().insert(k).second) return false;
    key_ = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  json root;

 private:
  bool open(json container) {
    // With maxDepth 16, sixteen nested containers open; the seventeenth start event sees size 16
    // and stops the parse.
    if (open_.size() >= maxDepth_) return false;
    json* at = put(std::move(container));
    if (!at) return false;
    open_.push_back(at);
    keys_.emplace_back();
    return true;
  }
  bool close() {
    open_.pop_back();
    keys_.pop_back();
    return true;
  }
  // Pointers to open containers stay valid: only the innermost one grows.
  json* put(json v) {
    if (open_.empty()) {
      root = std::move(v);
      return &root;
    }
    json& top = *open_.back();
    if (top.is_array()) {
      top.push_back(std::move(v));
      return &top.back();
    }
    // operator[] creates the member under the key last given by key(), then the value is moved
    // into it.
    json& slot = top[key_];
    slot = std::move(v);
    return &slot;
  }

  size_t maxDepth_;
  std::vector<json*> open_;
  std::vector<std::set<std::string>> keys_;
  std::string key_;
};

}  // namespace

std::optional<nlohmann::json> parseJsonLimited(std::string_view text, size_t maxDepth, size_t maxBytes) {
  // Checked before any parsing, so an oversized text costs nothing.
  if (text.size() > maxBytes) return std::nullopt;
  LimitedBuilder builder(maxDepth);
  // The final true requires the whole text to be consumed, so trailing content after the value
  // also fails.
  if (!json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json, true))
    return std::nullopt;
  return std::move(builder.root);
}

}  // namespace pagora::cloud
