// simple-upload: checks its back-ends once, prints its banner and serves "/health" and "/upload".
#include <unistd.h>

#include <cstdlib>

#include "backends.hpp"
#include "banner.hpp"
#include "endpoints.hpp"
#include "http/server.hpp"
#include "logging/logging.hpp"
#include "settings.hpp"

int main() {
    // Both handles are made here and live until the process ends; nothing is closed at exit.
    // They never change once the server runs, so the handlers read them without a lock.
    const std::unique_ptr<pg::DB> db = service::CheckDatabase();
    const service::ObjectStoreSettings store = service::ReadObjectStoreSettings();
    const std::unique_ptr<minio::Client> minio = service::ConnectObjectStore(store);

    service::RegisterEndpoints(http::DefaultServeMux(), minio.get(), db.get());

    const std::string port = service::Setting("UPLOAD_SERVICE_PORT", "8093");
    logging::WriteAll(STDOUT_FILENO, service::Banner(port, store.endpoint, db != nullptr, minio != nullptr));
    logging::Print("Starting HTTP server on :" + port);

    const errors::Error err = http::ListenAndServe(":" + port, http::DefaultServeMux());
    logging::Print("Server failed to start: " + err.Text());
    std::_Exit(1);
}
