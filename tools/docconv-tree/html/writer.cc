// A job's access copy: the document read once, through the job's
// descriptors, its bytes hashed as they are read, converted by the rules of
// readable text into their marked form (or a plain DOS text through iconv
// into UTF-8), and written as a page around it. The page's head waits for
// the document's SHA-256 in a placeholder of as many digits, written over
// once the last byte is read: nothing is read twice, and a page is only
// complete with it. Its ends are told by the converter's own messages, as
// its readable text's are.
#include "tools/docconv-tree/html/writer.h"

#include <errno.h>
#include <iconv.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <string>

#include "run/messages.h"
#include "tools/docconv-tree/digest.h"
#include "tools/docconv-tree/exports/carried.h"
#include "tools/docconv-tree/html/body.h"
#include "tools/docconv-tree/html/page.h"
#include "tools/docconv-tree/html/title.h"
#include "tools/docconv-tree/search/search_text.h"
#include "tools/docconv-tree/stop.h"
#include "tools/docconv-tree/system.h"
#include "tools/docconv-tree/text/readable.h"
#include "tools/docconv-tree/text/writer.h"

namespace tree {
namespace {

// Source bytes taken a call: what their marked form may take fits the
// write buffer; a DOS text's UTF-8 takes at most three bytes a byte.
constexpr size_t Chunk = HostBufferBytes - TextSlack;
constexpr size_t DosChunk = HostBufferBytes / 3;
// The page is written whenever this much of it is made.
constexpr size_t PageBytes = 64 * 1024;

// One digest a worker thread: its context is made once.
Digest& ThreadDigest() {
  static thread_local Digest digest(DigestKind::Sha256);
  return digest;
}

ContentKind KindOfMaking(Making m) {
  return m == Making::HtmlOfConverted ? ContentKind::Converted
         : m == Making::HtmlOfDosText ? ContentKind::DosText
                                      : ContentKind::Document;
}

int64_t NsOf(const struct timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// What a worker thread makes its pages in, kept from one page to the next:
// the page as it grows, and the body of its head while the title waits.
struct PageBuffers {
  std::string page, head;
};

PageBuffers& ThreadBuffers() {
  static thread_local PageBuffers buffers;
  return buffers;
}

// The page as it is made, written to the job's target as it grows.
class PageOut {
 public:
  explicit PageOut(Job& job) : job_(job), text_(ThreadBuffers().page) { text_.clear(); }
  std::string& text() { return text_; }
  // Writes what is made once there is enough of it (all of it with force):
  // false, with the failure noted, where a write fails.
  bool Flush(bool force = false) {
    if (text_.size() < PageBytes && !force) return true;
    const bool written =
        WriteTarget(job_, reinterpret_cast<const uint8_t*>(text_.data()), text_.size());
    text_.clear();
    return written;
  }

 private:
  Job& job_;
  std::string& text_;
};

// A plain DOS text's bytes as UTF-8, through iconv: false, with why, where
// a byte has no character of its code page (nothing is lost, or guessed).
class DosCharacters {
 public:
  explicit DosCharacters(const char* charset) : charset_(charset) {
    iconv_ = iconv_open("UTF-8", charset);
  }
  ~DosCharacters() {
    if (iconv_ != reinterpret_cast<iconv_t>(-1)) iconv_close(iconv_);
  }
  DosCharacters(const DosCharacters&) = delete;
  DosCharacters& operator=(const DosCharacters&) = delete;
  bool open() const { return iconv_ != reinterpret_cast<iconv_t>(-1); }
  // The UTF-8 of length bytes (at most DosChunk), at out, which has room
  // for HostBufferBytes: its length, or false.
  bool Convert(const uint8_t* bytes, size_t length, uint8_t* out, size_t* written,
               std::string* why) {
    char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes));
    size_t inLeft = length;
    char* o = reinterpret_cast<char*>(out);
    size_t outLeft = HostBufferBytes;
    if (iconv(iconv_, &in, &inLeft, &o, &outLeft) == static_cast<size_t>(-1)) {
      const size_t at = length - inLeft;
      char text[160];
      snprintf(text, sizeof text, " (the byte 0x%02X at offset %llu is no character of %s)",
               bytes[at], static_cast<unsigned long long>(taken_) + at, charset_);
      *why = TranslationErrorMessage + std::string(text);
      return false;
    }
    taken_ += length;
    *written = HostBufferBytes - outLeft;
    return true;
  }

 private:
  const char* charset_;
  iconv_t iconv_ = reinterpret_cast<iconv_t>(-1);
  uint64_t taken_ = 0;
};

// The target's checksums, of the page as it now is, its placeholder
// written over: it is read back once (from the page cache) into them. 0, or
// the errno of the read.
int DigestWrittenPage(Job& job) {
  job.targetDigest->Start();
  if (job.targetSha512Digest != nullptr) job.targetSha512Digest->Start();
  uint8_t bytes[1 << 16];
  for (off_t at = 0;;) {
    const ssize_t got = Sys.pread(job.temp.fd, bytes, sizeof bytes, at);
    if (got < 0 && errno == EINTR && !Interrupted) continue;
    if (got < 0) return errno;
    if (got == 0) return 0;
    job.targetDigest->Update(bytes, static_cast<size_t>(got));
    if (job.targetSha512Digest != nullptr) {
      job.targetSha512Digest->Update(bytes, static_cast<size_t>(got));
    }
    at += got;
  }
}

}  // namespace

bool ConvertToHtml(Job& job, std::string* message) {
  if (job.source < 0) job.source = OpenDocument(job);
  if (job.source < 0 || !MakeTarget(job)) {
    *message = OpenErrorMessage + FailureReason(job);
    return false;
  }
  const ContentKind kind = KindOfMaking(job.making);
  PageSource source;
  source.path = job.sourcePath;
  source.mtimeNs = NsOf(job.mtime);
  source.digestInHead = job.targetStream < 0;
  // The record's digest of the document, where the run keeps one, is the
  // page's too: the document is hashed once. Without it, a digest of the
  // page's own.
  Digest* const shared = job.documentDigest;
  Digest& digest = shared != nullptr ? *shared : ThreadDigest();
  if (shared == nullptr) digest.Start();
  const auto hash = [&](const uint8_t* bytes, size_t n) {
    if (shared == nullptr) digest.Update(bytes, n);
  };
  PageOut page(job);
  size_t digestAt = 0;
  // The page's head, with its title; where there is none (an empty
  // document), the document's name, as names are shown.
  const auto head = [&](std::string title) {
    if (title.empty()) {
      const size_t slash = source.path.find_last_of('/');
      title = CarriedText(slash == std::string::npos ? source.path : source.path.substr(slash + 1));
    }
    source.title = std::move(title);
    page.text() = PageHead(source, &digestAt);
  };
  std::string why;
  const char* failed = nullptr;
  if (kind == ContentKind::DosText) {
    head(TitleOf(job.readBuffer, job.head, job.headWhole, kind, job.charset));
    DosCharacters characters(job.charset);
    if (!characters.open()) {
      *message = OpenErrorMessage + std::string(" (iconv cannot convert ") + job.charset + ": " +
                 strerror(errno) + ")";
      return false;
    }
    HtmlBody body(HtmlBody::Input::Utf8);
    const auto take = [&](const uint8_t* bytes, size_t n) {
      hash(bytes, n);
      for (size_t at = 0; at < n; at += DosChunk) {
        const size_t part = n - at < DosChunk ? n - at : DosChunk;
        size_t written = 0;
        if (!characters.Convert(bytes + at, part, job.writeBuffer, &written, &why)) return false;
        KeepSearchText(job, job.writeBuffer, written);
        body.Take(job.writeBuffer, written, page.text());
        if (!page.Flush()) return false;
      }
      return true;
    };
    if (!take(job.readBuffer, job.head) || StreamRest(job, DosChunk, [&](size_t n) {
                                             return take(job.readBuffer, n);
                                           }) != Streaming::Done) {
      failed = TranslationErrorMessage;
    }
    body.End(page.text());
    if (body.empty()) page.text() += EmptyBody;
  } else {
    TextState state;
    BeginText(state, kind == ContentKind::Converted ? TextOfConverted : TextOfDocument,
              job.keepDotLines, TextMarked);
    // The title is found in the conversion of the head, as TitleOf finds it,
    // by the default dot-line rules; kept dot lines need its own look.
    const bool ownTitle = !job.keepDotLines;
    state.wantHeader = ownTitle && kind == ContentKind::Document;
    TitleFinder title(true);
    HtmlBody body(HtmlBody::Input::Marked);
    const auto convert = [&](size_t n) {
      hash(job.readBuffer, n);
      const size_t written = ConvertText(state, job.readBuffer, n, job.writeBuffer);
      if (ownTitle && !title.done()) title.Take(job.writeBuffer, written);
      KeepMarkedSearchText(job, job.writeBuffer, written);
      body.Take(job.writeBuffer, written, page.text());
      return page.Flush();
    };
    const auto end = [&] {
      const size_t written = EndText(state, job.writeBuffer);
      if (ownTitle && !title.done()) title.Take(job.writeBuffer, written);
      KeepMarkedSearchText(job, job.writeBuffer, written);
      body.Take(job.writeBuffer, written, page.text());
      body.End(page.text());
    };
    // What was read to judge its kind comes first: its page waits for the
    // head, which waits for the title that the head's text tells.
    std::string& bodyOfHead = ThreadBuffers().head;
    bodyOfHead.clear();
    hash(job.readBuffer, job.head);
    const size_t written = ConvertText(state, job.readBuffer, job.head, job.writeBuffer);
    if (ownTitle) title.Take(job.writeBuffer, written);
    KeepMarkedSearchText(job, job.writeBuffer, written);
    body.Take(job.writeBuffer, written, bodyOfHead);
    if (job.headWhole) {
      const size_t ended = EndText(state, job.writeBuffer);
      if (ownTitle && !title.done()) title.Take(job.writeBuffer, ended);
      KeepMarkedSearchText(job, job.writeBuffer, ended);
      body.Take(job.writeBuffer, ended, bodyOfHead);
      body.End(bodyOfHead);
    }
    head(ownTitle ? title.Title(state)
                  : TitleOf(job.readBuffer, job.head, job.headWhole, kind, job.charset));
    page.text() += bodyOfHead;
    if (!page.Flush() || StreamRest(job, Chunk, convert) != Streaming::Done) {
      failed = TranslationErrorMessage;
    } else {
      if (!job.headWhole) end();
      if (body.empty()) page.text() += EmptyBody;
      WarnOfStaleRecords(job, state);
    }
  }
  const char* sha256 = failed == nullptr ? digest.Finish() : nullptr;
  if (shared != nullptr && sha256 != nullptr) job.documentSha256 = sha256;
  if (failed == nullptr && sha256 == nullptr) {
    failed = TranslationErrorMessage;
    why = std::string(TranslationErrorMessage) + " (OpenSSL could not compute its SHA-256)";
  }
  if (failed == nullptr) {
    page.text() += PageFoot(source, sha256);
    if (!page.Flush(true)) failed = CloseErrorMessage;
  }
  // The digest, over its placeholder: the page is complete only with it.
  if (failed == nullptr && digestAt != std::string::npos) {
    const ssize_t n = Sys.pwrite(job.temp.fd, sha256, DigestDigits, static_cast<off_t>(digestAt));
    if (n != static_cast<ssize_t>(DigestDigits)) {
      NoteFailure(job, n < 0 ? nullptr : "the SHA-256 could not be written", n < 0 ? errno : 0);
      failed = CloseErrorMessage;
    } else if (job.targetDigest != nullptr) {
      // What the record, a bag's manifests and the exports tell of the page
      // is its SHA-256 as it stays, not as it was streamed.
      if (const int error = DigestWrittenPage(job)) {
        NoteFailure(job, nullptr, error);
        failed = CloseErrorMessage;
      }
    }
  }
  if (failed != nullptr) {
    job.warnings.clear();
    *message = !why.empty() ? why : failed + FailureReason(job);
    return false;
  }
  *message = CompleteMessage;
  return true;
}

}  // namespace tree
