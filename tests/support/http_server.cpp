// Loopback test servers (cpp-httplib and raw sockets) and a private CA made with libcrypto.
#include "tests/support/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace skald::testing {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

// The context names both certificates because the key identifier extensions are computed from
// them: "hash" reads the subject's public key, and "keyid:always" reads the issuer's own key
// identifier.
bool AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) return false;
  // X509_add_ext stores a copy, so the extension built here is freed whether or not the call
  // succeeds. Position -1 appends it.
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// A certificate for `key` named `common_name`; self-signed when `issuer` is null.
Cert MakeCertificate(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key,
                     long serial) {
  Cert cert(X509_new(), &X509_free);
  if (!cert) return cert;
  X509* x = cert.get();
  X509_NAME* name = X509_get_subject_name(x);
  // Version value 2 means X.509 v3, which extensions require. Validity starts 3600 seconds in the
  // past to tolerate small clock differences and ends 2 * 86400 = 172800 seconds, two days, from
  // now. The first failing step skips the rest.
  bool ok = X509_set_version(x, 2) == 1 &&
            ASN1_INTEGER_set(X509_get_serialNumber(x), serial) == 1 &&
            X509_gmtime_adj(X509_getm_notBefore(x), -3600) != nullptr &&
            X509_gmtime_adj(X509_getm_notAfter(x), 2 * 86400) != nullptr &&
            X509_set_pubkey(x, key) == 1 &&
            X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                       reinterpret_cast<const unsigned char*>(common_name), -1, -1,
                                       0) == 1 &&
            X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name) == 1;
  // When self-signed, the certificate acts as its own issuer for the extensions below.
  X509* signer = issuer ? issuer : x;
  if (ok && !issuer) {
    ok = AddExtension(x, signer, NID_basic_constraints, "critical,CA:TRUE") &&
         AddExtension(x, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else if (ok) {
    // Both names are listed because clients match an IP address in a URL against IP entries, not
    // DNS ones, and Url() hands out 127.0.0.1.
    ok = AddExtension(x, signer, NID_basic_constraints, "critical,CA:FALSE") &&
         AddExtension(x, signer, NID_key_usage, "critical,digitalSignature,keyEncipherment") &&
         AddExtension(x, signer, NID_ext_key_usage, "serverAuth") &&
         AddExtension(x, signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
  }
  // Order matters here. A self-signed certificate is its own issuer, so its subject key identifier
  // must exist before the authority identifier can refer to it. Signing comes last because the
  // signature covers the extensions; X509_sign returns the signature's length, hence the test for
  // > 0.
  ok = ok && AddExtension(x, signer, NID_subject_key_identifier, "hash") &&
       AddExtension(x, signer, NID_authority_key_identifier, "keyid:always") &&
       X509_sign(x, issuer_key, EVP_sha256()) > 0;
  // Callers see a null Cert for any failure, not a half-built one.
  if (!ok) cert.reset();
  return cert;
}

// Writes the certificate when `cert` is set and otherwise the key, unencrypted since no cipher is
// given. Freeing the BIO closes the file.
bool WritePem(const std::string& path, X509* cert, EVP_PKEY* key) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_file(path.c_str(), "w"), &BIO_free);
  if (!bio) return false;
  if (cert) return PEM_write_bio_X509(bio.get(), cert) == 1;
  return PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
}

}  // namespace

// The CA signs itself and then the server's certificate, with different serials because both carry
// the same issuer name. The CA's private key stays in memory and is gone on return, so no further
// certificates can be signed by this CA.
std::optional<TestCertificates> MakeTestCertificates(const std::string& folder) {
  Key ca_key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
  Key server_key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
  if (!ca_key || !server_key) {
    ADD_FAILURE() << "cannot generate keys";
    return std::nullopt;
  }
  Cert ca = MakeCertificate(ca_key.get(), "Skald Test CA", nullptr, ca_key.get(), 1);
  // Without this check a null `ca` would reach MakeCertificate as "no issuer" and yield a
  // self-signed CA certificate in place of a server one.
  Cert server = ca ? MakeCertificate(server_key.get(), "localhost", ca.get(), ca_key.get(), 2)
                   : Cert(nullptr, &X509_free);
  TestCertificates out{folder + "/ca.pem", folder + "/server.pem", folder + "/server.key"};
  // A null `server` also covers a failed CA. `folder` must already exist, since opening the files
  // does not create it.
  if (!server || !WritePem(out.ca_cert, ca.get(), nullptr) ||
      !WritePem(out.server_cert, server.get(), nullptr) ||
      !WritePem(out.server_key, nullptr, server_key.get())) {
    ADD_FAILURE() << "cannot make test certificates in " << folder;
    return std::nullopt;
  }
  return out;
}

// ---- HttpServer

namespace {

void Configure(httplib::Server& server) {
  // A kept-alive connection holds a worker for seconds and delays Stop() as long; one
  // request per connection keeps both short. Tests that need keep-alive can raise it.
  server.set_keep_alive_max_count(1);
  // Enough workers for tests with many clients at once. The server takes ownership of the
  // queue it is handed.
  server.new_task_queue = [] { return std::make_unique<httplib::ThreadPool>(64).release(); };
}

}  // namespace

HttpServer::HttpServer() : server_(std::make_unique<httplib::Server>()) {
  Configure(*server_);
}

// Unusable certificate or key files do not fail here; they show up as is_valid() being false in
// Start().
HttpServer::HttpServer(const std::string& cert_file, const std::string& key_file)
    : server_(std::make_unique<httplib::SSLServer>(cert_file.c_str(), key_file.c_str())),
      tls_(true) {
  Configure(*server_);
}

// A std::thread that is still joinable when destroyed ends the whole process, so the join must
// come first.
HttpServer::~HttpServer() {
  Stop();
}

bool HttpServer::Start() {
  if (!server_->is_valid()) return false;
  // The library listens with a backlog of 5, which drops connections when many clients
  // start at once; catch its socket and listen again with a longer queue.
  int listen_fd = -1;
  // Setting a callback replaces the library's own, so the default options are applied by hand. It
  // runs inside bind_to_any_port, before listen_fd is read below.
  server_->set_socket_options([&listen_fd](socket_t sock) {
    httplib::default_socket_options(sock);
    listen_fd = sock;
  });
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) return false;
  if (listen_fd >= 0) ::listen(listen_fd, 256);
  // Binding has already happened, so port_ is settled before the thread starts and Url() needs no
  // lock.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() is only heard once the accept loop runs.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!server_->is_running()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void HttpServer::Stop() {
  // Makes Stop() harmless before Start() and on a second call, as the destructor makes after an
  // explicit one.
  if (!thread_.joinable()) return;
  server_->stop();
  thread_.join();
}

std::string HttpServer::Url(std::string_view path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) +
         std::string(path);
}

// ---- RawConnection

std::string RawConnection::ReadRequestHead() {
  // Begins with bytes left over from an earlier read, so a second request sent in the same segment
  // is found without another recv.
  std::string buffer = std::move(pending_);
  pending_.clear();
  char chunk[4096];
  for (;;) {
    // The whole buffer is searched each time, so a blank line split between two recv calls is
    // still found.
    auto end = buffer.find("\r\n\r\n");
    if (end != std::string::npos) {
      // For "GET / HTTP/1.1\r\n\r\nabc", end is 14: the head is the first 18 bytes and "abc" is
      // kept for the next read.
      pending_ = buffer.substr(end + 4);
      buffer.resize(end + 4);
      return buffer;
    }
    // After Close() fd_ is -1 and counts as a closed peer. A head that is cut off is dropped, not
    // returned in part.
    ssize_t n = fd_ < 0 ? -1 : recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return {};
    buffer.append(chunk, static_cast<size_t>(n));
  }
}

std::string RawConnection::Read(size_t count) {
  // Bytes received along with the head are used first: with "abc" pending and a count of 5, three
  // come from here and at most two from the socket.
  std::string out = pending_.substr(0, count);
  pending_.erase(0, out.size());
  char chunk[4096];
  while (out.size() < count && fd_ >= 0) {
    // Asking for no more than is missing leaves any following request in the socket.
    ssize_t n = recv(fd_, chunk, std::min(sizeof chunk, count - out.size()), 0);
    if (n <= 0) break;
    out.append(chunk, static_cast<size_t>(n));
  }
  return out;
}

bool RawConnection::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE would
    // end the test process. A send may take part of the data, so the loop goes on with the rest.
    ssize_t n = fd_ < 0 ? -1 : send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool RawConnection::Hold(double max_seconds) {
  return server_->WaitReleased(max_seconds);
}

void RawConnection::Close() {
  // Lets the handler close early, since its thread calls Close() again afterwards.
  if (fd_ < 0) return;
  // Forget the descriptor before closing it, so Stop never shuts down a reused number.
  std::lock_guard lock(server_->mutex_);
  std::erase(server_->connection_fds_, fd_);
  close(fd_);
  fd_ = -1;
}

// ---- RawServer

RawServer::RawServer(Handler handler) : handler_(std::move(handler)) {}

RawServer::~RawServer() {
  Stop();
}

// On failure the descriptors opened so far stay in the members, where Stop() closes them.
bool RawServer::Start() {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0 || pipe2(wake_pipe_, O_CLOEXEC) != 0) return false;
  int one = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname then reads back into addr.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listen_fd_, 128) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    return false;
  }
  port_ = ntohs(addr.sin_port);
  accept_thread_ = std::thread([this] { AcceptLoop(); });
  return true;
}

void RawServer::AcceptLoop() {
  for (;;) {
    // The poll has no timeout, so Stop() ends it by writing to the pipe. Closing the listening
    // socket from another thread would not reliably wake it.
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    // Stop() may have set the flag between accept and this lock. Its pass over connection_fds_ is
    // then over, so this connection has to be closed here.
    if (stopping_) {
      close(fd);
      return;
    }
    // Recorded under the same lock as the check above, so Stop() either finds the descriptor in
    // the list or has its flag seen here.
    connection_fds_.push_back(fd);
    ++accepted_;
    // The one handler_ is shared by these threads and can run for several connections at once, so
    // state it captures needs its own guard.
    handler_threads_.emplace_back([this, fd] {
      RawConnection connection(fd, this);
      handler_(connection);
      connection.Close();
    });
  }
}

// Wakes every kind of blocked thread before joining: shutdown for socket calls, the condition
// variable for Hold(), the pipe for poll. The joins happen without the lock, because handler
// threads need it in Close() to finish.
void RawServer::Stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
    // Shut down but not closed: blocked reads and writes return, while the handler's thread still
    // owns the descriptor and closes it.
    for (int fd : connection_fds_) shutdown(fd, SHUT_RDWR);
  }
  cv_.notify_all();
  if (wake_pipe_[1] >= 0) {
    char byte = 1;
    [[maybe_unused]] ssize_t n = write(wake_pipe_[1], &byte, 1);
  }
  if (accept_thread_.joinable()) accept_thread_.join();
  // The accept loop has ended: no more handler threads appear.
  for (auto& t : handler_threads_) t.join();
  // Closed after the joins, since the accept loop polls two of these until it ends.
  for (int* fd : {&listen_fd_, &wake_pipe_[0], &wake_pipe_[1]}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

std::string RawServer::Url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void RawServer::Release() {
  {
    std::lock_guard lock(mutex_);
    // This is not reset, so one Release() also serves connections accepted later.
    released_ = true;
  }
  cv_.notify_all();
}

bool RawServer::WaitReleased(double max_seconds) {
  std::unique_lock lock(mutex_);
  // The predicate is tested before waiting, so a release that came earlier returns at once, and
  // spurious wakeups do not end the wait.
  cv_.wait_for(lock, std::chrono::duration<double>(max_seconds),
               [this] { return released_ || stopping_; });
  // A timeout or a Stop() without a release gives false.
  return released_;
}

}  // namespace skald::testing
