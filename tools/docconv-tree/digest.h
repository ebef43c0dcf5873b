// Message digests of bytes as they stream: SHA-256 for the record and
// SHA-512 for bags, through OpenSSL's EVP interface, which uses the
// processor's SHA instructions where it has them. One Digest a worker
// thread, started again for each file: its context is made once, and an
// update copies nothing and allocates nothing.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_DIGEST_H
#define DOCCONV_TOOLS_DOCCONV_TREE_DIGEST_H

#include <stddef.h>

#include <string>

struct evp_md_ctx_st;  // OpenSSL's EVP_MD_CTX

namespace tree {

enum class DigestKind { Sha256, Sha512 };

class Digest {
 public:
  explicit Digest(DigestKind kind = DigestKind::Sha256);
  ~Digest();
  Digest(const Digest&) = delete;
  Digest& operator=(const Digest&) = delete;

  DigestKind kind() const { return kind_; }
  // Begins a new digest, forgetting what came before.
  void Start();
  void Update(const void* bytes, size_t length);
  // The digest of everything since Start, in lower-case hexadecimal, held
  // here until the next Start; nullptr when OpenSSL failed (a context that
  // could not be made, a digest its configuration refuses).
  const char* Finish();

 private:
  DigestKind kind_;
  evp_md_ctx_st* context_ = nullptr;
  bool going_ = false;  // started, and no call of OpenSSL failed since
  char hex_[2 * 64 + 1] = "";
};

// The digest of one buffer, or "" when OpenSSL failed.
std::string DigestOf(DigestKind kind, const void* bytes, size_t length);
// The digest of what the descriptor reads from where it stands to its end,
// through the tool's system calls, into hex: 0, or the errno of the read
// that failed (EIO when OpenSSL did).
int DigestFile(int fd, Digest& digest, std::string* hex);
// The same into two digests at once (a bag's SHA-256 and SHA-512), the file
// read once; second may be null; where bytes is given, what was read is
// appended to it too (a readable text for the search index).
int DigestFile(int fd, Digest& first, Digest* second, std::string* firstHex, std::string* secondHex,
               std::string* bytes = nullptr);

}  // namespace tree

#endif
