// What the tests of docconv-tree's record and of what is made from it
// share: a scratch folder of their own, removed with all it holds; files
// read and written whole; names percent-decoded; a command line run by
// the shell, with what it printed kept.
#ifndef DOCCONV_TESTS_SCRATCH_H
#define DOCCONV_TESTS_SCRATCH_H

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>

namespace scratch {

class Scratch {
 public:
  explicit Scratch(const char* name = "docconv_test") {
    std::string pattern = std::string("/tmp/") + name + ".XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) {
      path_ = pattern;
      chmod(path_.c_str(), 0755);  // an unprivileged child works in it too
    }
  }
  ~Scratch() {
    // What a test made unreadable is removed all the same.
    const std::string command =
        "chmod -R u+rwx '" + path_ + "' 2>/dev/null; rm -rf '" + path_ + "'";
    if (!path_.empty() && system(command.c_str()) != 0) perror(command.c_str());
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const std::string& root() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }
  // A new folder in it.
  std::string Folder(const std::string& rel) const {
    const std::string p = *this / rel;
    mkdir(p.c_str(), 0755);
    return p;
  }

 private:
  std::string path_;
};

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// Writes a file, making the folders on its way.
inline void WriteBytes(const std::string& path, const std::string& bytes) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), 0755);
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A word for the shell, whatever it holds.
inline std::string Quoted(const std::string& word) {
  std::string q = "'";
  for (const char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Percent-decoded: the bytes that a link or an export's text carries.
inline std::string PercentDecoded(const std::string& text) {
  std::string bytes;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() &&
        isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      bytes += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      bytes += text[i];
    }
  }
  return bytes;
}

struct Ran {
  int status;
  std::string out, err;
};

// Runs a command line with the shell, its standard output and error kept
// in files of the scratch folder (its output in out where given, and then
// not read back).
inline Ran Sh(const Scratch& s, const std::string& line, const std::string& out = std::string()) {
  const std::string o = out.empty() ? s / "stdout" : out, e = s / "stderr";
  const std::string command = line + " > " + Quoted(o) + " 2> " + Quoted(e);
  const int status = system(command.c_str());
  return Ran{WIFEXITED(status) ? WEXITSTATUS(status) : -1, out.empty() ? ReadBytes(o) : "",
             ReadBytes(e)};
}

}  // namespace scratch

#endif
