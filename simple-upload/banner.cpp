// The four console lines written to standard output before the server starts.
#include "banner.hpp"

namespace service {

std::string Banner(std::string_view port, std::string_view endpoint, bool db, bool minio) {
    std::string text;
    text.append("\U0001F680 Simple upload service starting on port ").append(port).append("\n");
    text.append("\U0001F4C1 MinIO endpoint: ").append(endpoint).append("\n");
    // File cabinet, variation selector for its picture form, then two blanks.
    text.append("\U0001F5C4\uFE0F  Database: ").append(db ? "true" : "false").append("\n");
    text.append("\U0001F527 MinIO: ").append(minio ? "true" : "false").append("\n");
    return text;
}

}  // namespace service
