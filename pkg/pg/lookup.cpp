// Looking up a host name within the check's deadline (libpq's own lookup blocks).
#include "pg/lookup.hpp"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "pg/tls.hpp"

namespace pg {

namespace {

struct Lookup {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    int status = 0;
    std::vector<std::string> addresses;
};

void resolve(const std::string& host, const std::string& port, Lookup& lookup) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const int status = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
    std::vector<std::string> addresses;
    if (status == 0) {
        for (const addrinfo* a = list; a != nullptr; a = a->ai_next) {
            char text[NI_MAXHOST];
            if (::getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0) continue;
            if (std::find(addresses.begin(), addresses.end(), text) == addresses.end()) addresses.emplace_back(text);
        }
        ::freeaddrinfo(list);
    }
    const std::lock_guard lock(lookup.mutex);
    lookup.status = status;
    lookup.addresses = std::move(addresses);
    lookup.finished = true;
    lookup.done.notify_all();
}

}  // namespace

errors::Result<std::vector<std::string>> LookUpHost(const std::string& host, const std::string& port,
                                                    const Deadline& deadline) {
    if (IsIPAddress(host)) return std::vector<std::string>{host};

    // getaddrinfo cannot be interrupted, so it runs on a thread of its own that shares the
    // outcome and may outlive this call.
    auto lookup = std::make_shared<Lookup>();
    if (const auto until = deadline.At()) {
        std::thread([host, port, lookup] { resolve(host, port, *lookup); }).detach();
        std::unique_lock lock(lookup->mutex);
        if (!lookup->done.wait_until(lock, *until, [&] { return lookup->finished; })) {
            return errors::Fail("timeout expired");
        }
    } else {
        resolve(host, port, *lookup);
    }

    if (lookup->status != 0 || lookup->addresses.empty()) {
        const char* reason = lookup->status != 0 ? ::gai_strerror(lookup->status) : "no address";
        return errors::Fail("could not translate host name \"" + host + "\" to address: " + reason);
    }
    return std::move(lookup->addresses);
}

}  // namespace pg
