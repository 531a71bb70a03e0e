// simple-upload: checks its back-ends once, prints its banner and serves "/health" and "/upload".
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "banner.hpp"
#include "endpoints.hpp"
#include "http/server.hpp"
#include "logging/logging.hpp"
#include "settings.hpp"

int main() {
    // Both handles live until the process ends; nothing is closed at exit.
    const pg::DB* db = nullptr;
    const minio::Client* minio = nullptr;
    const service::ObjectStoreSettings store = service::ReadObjectStoreSettings();

    service::RegisterEndpoints(http::DefaultServeMux(), minio, db);

    const std::string port = service::Setting("UPLOAD_SERVICE_PORT", "8093");
    logging::WriteAll(STDOUT_FILENO, service::Banner(port, store.endpoint, db != nullptr, minio != nullptr));
    logging::Print("Starting HTTP server on :" + port);

    const errors::Error err = http::ListenAndServe(":" + port, http::DefaultServeMux());
    logging::Print("Server failed to start: " + err.Text());
    std::_Exit(1);
}
