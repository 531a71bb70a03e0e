// One connection attempt, driven by us so that a single deadline covers all of it.
#include "pg/connect.hpp"

#include <libpq-fe.h>

#include <cctype>
#include <string>
#include <vector>

#include "pg/errortext.hpp"
#include "pg/lookup.hpp"
#include "pg/tls.hpp"

namespace pg {

namespace {

// Besides password, MD5 and SCRAM, the only method libpq 15 would answer is GSSAPI (it has
// no way to refuse methods before version 16). Naming a Kerberos service that no realm
// holds makes that answer fail, as any method we do not support must.
constexpr const char* kNoKerberosService = "simple-upload-accepts-no-gssapi";

void ignoreNotice(void*, const char*) {}

// Keyword and value lists for PQconnectStartParams.
class Params {
public:
    void Add(const char* key, std::string value) {
        keys_.push_back(key);
        values_.push_back(std::move(value));
    }
    [[nodiscard]] std::vector<const char*> Keys() const {
        std::vector<const char*> keys = keys_;
        keys.push_back(nullptr);
        return keys;
    }
    [[nodiscard]] std::vector<const char*> Values() const {
        std::vector<const char*> values;
        values.reserve(values_.size() + 1);
        for (const std::string& v : values_) values.push_back(v.c_str());
        values.push_back(nullptr);
        return values;
    }

private:
    std::vector<const char*> keys_;
    std::vector<std::string> values_;
};

std::string join(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty()) out += ',';
        out += part;
    }
    return out;
}

// `text` with blanks and backslashes escaped, as the server splits its options at blanks.
std::string escapeOption(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\' || std::isspace(static_cast<unsigned char>(c))) out += '\\';
        out += c;
    }
    return out;
}

// libpq sends only a fixed set of start-up parameters; the rest reach the server as
// "-c name=value" options, which it applies the same way. They follow the options given,
// so that they win over them, as separate start-up parameters would.
std::string serverOptions(const Settings& settings) {
    std::string options = settings.options;
    for (const auto& [name, value] : settings.parameters) {
        if (!options.empty()) options += ' ';
        options += "-c " + escapeOption(name) + "=" + escapeOption(value);
    }
    return options;
}

}  // namespace

void ConnCloser::operator()(pg_conn* conn) const noexcept {
    PQfinish(conn);
}

errors::Result<Conn> Connect(const Settings& settings, const Account& account, const Deadline& deadline) {
    Params params;
    if (settings.host.starts_with('/')) {
        // libpq would read a comma as a list of hosts: more than one attempt.
        if (settings.host.find(',') != std::string::npos) {
            return errors::Fail("invalid socket directory \"" + settings.host + "\": it contains a comma");
        }
        params.Add("host", settings.host);
    } else {
        auto addresses = LookUpHost(settings.host, settings.port, deadline);
        if (!addresses) return std::unexpected(addresses.error());
        // One entry per address, all with the same name: libpq tries them in turn and still
        // uses the name for server name indication and for checking the certificate.
        params.Add("host", join(std::vector<std::string>(addresses->size(), settings.host)));
        params.Add("hostaddr", join(*addresses));
    }
    params.Add("port", settings.port);
    params.Add("user", settings.user);
    if (!settings.password.empty()) params.Add("password", settings.password);
    if (!settings.dbname.empty()) params.Add("dbname", settings.dbname);
    if (!settings.applicationName.empty()) params.Add("application_name", settings.applicationName);
    params.Add("client_encoding", "UTF8");
    params.Add("options", serverOptions(settings));
    params.Add("connect_timeout", "0");  // the deadline is ours

    const TlsParams tls = MapTls(settings, account);
    params.Add("sslmode", tls.sslmode);
    params.Add("sslrootcert", tls.sslrootcert);
    params.Add("sslcert", tls.sslcert);
    params.Add("sslkey", tls.sslkey);
    params.Add("sslsni", tls.sslsni);

    // Settings we do not offer, pinned so that neither libpq's defaults nor its environment
    // variables change them: no password file, no revocation lists, no GSSAPI encryption, no
    // SCRAM channel binding, the usual TLS versions, any server.
    params.Add("passfile", kNoFile);
    params.Add("sslcrl", kNoFile);
    params.Add("sslcrldir", kNoFile);
    params.Add("sslcompression", "0");
    params.Add("ssl_min_protocol_version", "TLSv1.2");
    params.Add("ssl_max_protocol_version", "TLSv1.3");
    params.Add("gssencmode", "disable");
    params.Add("krbsrvname", kNoKerberosService);
    params.Add("channel_binding", "disable");
    params.Add("target_session_attrs", "any");

    const std::vector<const char*> keys = params.Keys();
    const std::vector<const char*> values = params.Values();
    Conn conn(PQconnectStartParams(keys.data(), values.data(), 0));
    if (!conn) return errors::Fail("out of memory");
    PQsetErrorVerbosity(conn.get(), PQERRORS_TERSE);
    // libpq would print the server's notices and warnings on standard error; we log nothing.
    PQsetNoticeProcessor(conn.get(), ignoreNotice, nullptr);

    // As libpq's documentation says: start as if PQconnectPoll had asked to write.
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    for (;;) {
        if (PQstatus(conn.get()) == CONNECTION_BAD || state == PGRES_POLLING_FAILED) {
            return errors::Fail(ConnectionErrorText(PQerrorMessage(conn.get())));
        }
        if (state == PGRES_POLLING_OK) return conn;
        switch (WaitForSocket(PQsocket(conn.get()), state == PGRES_POLLING_WRITING, deadline)) {
            case SocketWait::TimedOut:
                return errors::Fail("timeout expired");
            case SocketWait::Failed:
                return errors::Fail("could not wait for the server");
            case SocketWait::Ready:
                break;
        }
        state = PQconnectPoll(conn.get());
    }
}

}  // namespace pg
