// A job's readable text: the document read, and its text written, through
// the job's descriptors, in constant memory: a document's by the rules of
// readable text, a converted file's by its own, a plain DOS text's as
// UTF-8 through the C library's iconv. It ends as a conversion does, and
// tells its ends by the converter's own messages: the document or the
// temporary that cannot be had by "Error in Opening Files", a read or
// write that fails by "Error in Translation", the last write by "Error in
// Closing Files".
#include "tools/docconv-tree/text/writer.h"

#include <errno.h>
#include <iconv.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "run/messages.h"
#include "tools/docconv-tree/text/readable.h"

namespace tree {
namespace {

// Source bytes taken a call: what their text may take fits the write buffer.
constexpr size_t Chunk = HostBufferBytes - TextSlack;
static_assert(TextRoom(Chunk) <= HostBufferBytes, "a chunk's text must fit the write buffer");

// The code pages of MS-DOS that glibc's iconv converts (not 856 and 868,
// which are no DOS code pages, nor 874).
const char* const CodePages[] = {"CP437", "CP737", "CP775", "CP850", "CP852", "CP855",
                                 "CP857", "CP858", "CP860", "CP861", "CP862", "CP863",
                                 "CP864", "CP865", "CP866", "CP869"};

// A plain DOS text as UTF-8: CR LF written LF, every other byte the
// character of its code page. A byte the code page has no character for
// fails the text: nothing is lost, or guessed. The line ends are found in
// the UTF-8, in which, as in every DOS code page, CR and LF are 0x0D and
// 0x0A, and no other character has a byte below 0x80.
class DosText {
 public:
  explicit DosText(Job& job) : job_(job) {}
  ~DosText() {
    if (iconv_ != reinterpret_cast<iconv_t>(-1)) iconv_close(iconv_);
  }
  DosText(const DosText&) = delete;
  DosText& operator=(const DosText&) = delete;
  bool Open() {
    iconv_ = iconv_open("UTF-8", job_.charset);
    return iconv_ != reinterpret_cast<iconv_t>(-1);
  }
  // Converts the next length bytes, a third of the write buffer at a time
  // (no character of a DOS code page takes more than three bytes): false,
  // with why, when a byte has no character or a write fails.
  bool Take(const uint8_t* bytes, size_t length, std::string* why) {
    constexpr size_t Part = HostBufferBytes / 3;
    while (length > 0) {
      const size_t part = length < Part ? length : Part;
      char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes));
      size_t inLeft = part;
      char* out = reinterpret_cast<char*>(job_.writeBuffer) + 1;  // room for a CR held
      size_t outLeft = HostBufferBytes - 1;
      if (iconv(iconv_, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1)) {
        const size_t at = part - inLeft;
        char text[160];
        snprintf(text, sizeof text, " (the byte 0x%02X at offset %llu is no character of %s)",
                 bytes[at], static_cast<unsigned long long>(taken_) + at, job_.charset);
        *why = TranslationErrorMessage + std::string(text);
        return false;
      }
      if (!Write(job_.writeBuffer + 1, HostBufferBytes - 1 - outLeft, why)) return false;
      taken_ += part;
      bytes += part;
      length -= part;
    }
    return true;
  }
  // The end: a carriage return held is a lone one.
  bool End(std::string* why) {
    if (!heldCr_) return true;
    heldCr_ = false;
    job_.writeBuffer[0] = 0x0D;
    if (WriteTarget(job_, job_.writeBuffer, 1)) return true;
    *why = CloseErrorMessage + FailureReason(job_);
    return false;
  }

 private:
  // Writes the UTF-8 at utf8 (with one byte of room before it) with CR LF
  // written LF; a CR at its end waits for what comes next.
  bool Write(uint8_t* utf8, size_t length, std::string* why) {
    if (heldCr_) {
      heldCr_ = false;
      *--utf8 = 0x0D;
      ++length;
    }
    size_t kept = 0;
    for (size_t i = 0; i < length; ++i) {
      if (utf8[i] == 0x0D && i + 1 == length) {
        heldCr_ = true;
        break;
      }
      if (utf8[i] == 0x0D && utf8[i + 1] == 0x0A) continue;
      utf8[kept++] = utf8[i];
    }
    return WriteOut(utf8, kept, why);
  }
  bool WriteOut(const uint8_t* utf8, size_t length, std::string* why) {
    if (WriteTarget(job_, utf8, length)) return true;
    *why = TranslationErrorMessage + FailureReason(job_);
    return false;
  }

  Job& job_;
  iconv_t iconv_ = reinterpret_cast<iconv_t>(-1);
  bool heldCr_ = false;
  uint64_t taken_ = 0;  // source bytes converted, for a message
};

bool ConvertDosText(Job& job, std::string* message) {
  DosText text(job);
  if (!text.Open()) {
    *message = OpenErrorMessage + std::string(" (iconv cannot convert ") + job.charset + ": " +
               strerror(errno) + ")";
    return false;
  }
  std::string why;
  bool ok = job.head == 0 || text.Take(job.readBuffer, job.head, &why);
  if (ok) {
    const Streaming rest = StreamRest(job, HostBufferBytes,
                                      [&](size_t n) { return text.Take(job.readBuffer, n, &why); });
    if (rest != Streaming::Done) {
      ok = false;
      if (why.empty()) why = TranslationErrorMessage + FailureReason(job);
    }
  }
  if (ok && !text.End(&why)) ok = false;
  *message = ok ? CompleteMessage : why;
  return ok;
}

}  // namespace

void WarnOfStaleRecords(Job& job, const TextState& state) {
  const uint64_t shown = state.staleRecords < TextStaleShown ? state.staleRecords : TextStaleShown;
  for (uint64_t i = 0; i < shown; ++i) {
    char text[160];
    snprintf(text, sizeof text,
             "the record at offset %llu holds no text (%u of its 128 bytes are control "
             "bytes); its bytes are read as text all the same",
             static_cast<unsigned long long>(state.stale[i].offset), state.stale[i].controls);
    job.warnings.push_back(text);
  }
  if (state.staleRecords > shown) {
    job.warnings.push_back("and " + std::to_string(state.staleRecords - shown) +
                           " more records that hold no text");
  }
}

bool DosCodePage(const std::string& name, std::string* canonical) {
  for (const char* page : CodePages) {
    if (strcasecmp(name.c_str(), page) != 0) continue;
    const iconv_t known = iconv_open("UTF-8", page);
    if (known == reinterpret_cast<iconv_t>(-1)) return false;
    iconv_close(known);
    *canonical = page;
    return true;
  }
  return false;
}

std::string DosCodePages() {
  std::string list;
  for (const char* page : CodePages) {
    std::string lower = page;
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    list += (list.empty() ? "" : ", ") + lower;
  }
  return list;
}

bool ConvertToText(Job& job, std::string* message) {
  if (job.source < 0) job.source = OpenDocument(job);
  if (job.source < 0 || !MakeTarget(job)) {
    *message = OpenErrorMessage + FailureReason(job);
    return false;
  }
  if (job.making == Making::TextOfDosText) return ConvertDosText(job, message);
  TextState state;
  BeginText(state, job.making == Making::TextOfConverted ? TextOfConverted : TextOfDocument,
            job.keepDotLines);
  const auto convert = [&](size_t n) {
    return WriteTarget(job, job.writeBuffer,
                       ConvertText(state, job.readBuffer, n, job.writeBuffer));
  };
  const char* failed = nullptr;
  // What was read to judge its kind comes first.
  if ((job.head > 0 && !convert(job.head)) || StreamRest(job, Chunk, convert) != Streaming::Done) {
    failed = TranslationErrorMessage;
  } else if (!WriteTarget(job, job.writeBuffer, EndText(state, job.writeBuffer))) {
    failed = CloseErrorMessage;
  }
  *message = failed != nullptr ? failed + FailureReason(job) : CompleteMessage;
  if (failed == nullptr) WarnOfStaleRecords(job, state);
  return failed == nullptr;
}

}  // namespace tree
