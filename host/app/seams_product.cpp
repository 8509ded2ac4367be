// The shipped program: every seam gives the native answer.
#include "seams.h"

namespace pagora {

std::unique_ptr<Seams> makeSeams(const std::vector<std::string>&) {
  return std::make_unique<Seams>();
}

}  // namespace pagora
