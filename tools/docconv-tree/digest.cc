// Digests over OpenSSL's EVP interface.
#include "tools/docconv-tree/digest.h"

#include <errno.h>
#include <openssl/evp.h>

#include "tools/docconv-tree/system.h"

namespace tree {
namespace {

// Each algorithm is fetched from its provider once: EVP_sha256() would
// look it up again at every start.
const EVP_MD* Algorithm(DigestKind kind) {
  // Both algorithms are fetched on the first call, whichever kind it asks for. A fetch that fails
  // leaves its null in place for the life of the process, so each later Start of that kind fails
  // too.
  static const EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA2-256", nullptr);
  static const EVP_MD* const sha512 = EVP_MD_fetch(nullptr, "SHA2-512", nullptr);
  return kind == DigestKind::Sha256 ? sha256 : sha512;
}

}  // namespace

Digest::Digest(DigestKind kind) : kind_(kind), context_(EVP_MD_CTX_new()) {
  Start();
}

Digest::~Digest() {
  EVP_MD_CTX_free(context_);
}

void Digest::Start() {
  const EVP_MD* md = Algorithm(kind_);
  // A missing context or algorithm leaves going_ false: Update then does nothing, and Finish is
  // where the caller learns of it.
  going_ = context_ != nullptr && md != nullptr && EVP_DigestInit_ex2(context_, md, nullptr) == 1;
}

void Digest::Update(const void* bytes, size_t length) {
  // A failure sticks until the next Start, so callers need check only Finish.
  if (going_ && length > 0 && EVP_DigestUpdate(context_, bytes, length) != 1) going_ = false;
}

const char* Digest::Finish() {
  unsigned char value[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  const bool done = going_ && EVP_DigestFinal_ex(context_, value, &length) == 1;
  going_ = false;  // a digest again needs a Start
  if (!done) return nullptr;
  static const char digits[] = "0123456789abcdef";
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: 0xA7 gives 'a' (10), then '7'.
    hex_[2 * i] = digits[value[i] >> 4];
    hex_[2 * i + 1] = digits[value[i] & 15];
  }
  // For SHA-512's 64 bytes this is index 128, the last of hex_.
  hex_[2 * length] = '\0';
  return hex_;
}

std::string DigestOf(DigestKind kind, const void* bytes, size_t length) {
  Digest digest(kind);
  digest.Update(bytes, length);
  const char* hex = digest.Finish();
  // Copied into the string before digest, which holds the characters, is destroyed.
  return hex != nullptr ? hex : "";
}

int DigestFile(int fd, Digest& digest, std::string* hex) {
  return DigestFile(fd, digest, nullptr, hex, nullptr);
}

int DigestFile(int fd, Digest& first, Digest* second, std::string* firstHex, std::string* secondHex,
               std::string* bytes) {
  first.Start();
  if (second != nullptr) second->Start();
  unsigned char buffer[1 << 16];
  for (;;) {
    const ssize_t got = Sys.read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // The digests stay unfinished and the hex strings untouched, but bytes keeps what was appended
    // before the failure.
    if (got < 0) return errno;
    if (got == 0) break;
    first.Update(buffer, static_cast<size_t>(got));
    if (second != nullptr) second->Update(buffer, static_cast<size_t>(got));
    if (bytes != nullptr)
      bytes->append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(got));
  }
  const char* value = first.Finish();
  if (value == nullptr) return EIO;
  *firstHex = value;
  if (second != nullptr) {
    value = second->Finish();
    // By now firstHex is already set, so it counts only when 0 is returned.
    if (value == nullptr) return EIO;
    *secondHex = value;
  }
  return 0;
}

}  // namespace tree
