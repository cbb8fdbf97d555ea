/*
 * Turns paths into lists of input pictures and writes output files so that a regular file shows up
 * under its final name only once it is complete. One parser of %d patterns serves the test for a
 * pattern, the building of one numbered name and the search for numbered inputs, so the three
 * agree on what a pattern is. For output, an OutputFile picks the path to write to, the caller
 * fills and closes that file, for instance through writePngFile, and then calls commit(). Without
 * commit() the destructor removes the partial file. Failures are thrown as RenderError with the
 * path the user gave.
 */
#include "media_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stb_image_write.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "render_error.h"

namespace zvr {

std::string extensionOf(const std::string& path) {
  // A dot before the last slash belongs to a folder: "clips.v2/frame" has no extension.
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// The comparison is exact, so `ext` must be lower case and without its dot, as extensionOf returns
// it.
bool isStillExtension(const std::string& ext) {
  static const char* const kStill[] = {"png", "jpg", "jpeg", "bmp", "tga", "psd", "pnm",
                                       "ppm", "pgm", "hdr"};
  return std::any_of(std::begin(kStill), std::end(kStill),
                     [&](const char* e) { return ext == e; });
}

namespace {

// Finds the one %d conversion: its start, length and the format to print it.
bool findConversion(const std::string& pattern, size_t* start, size_t* length,
                    std::string* format) {
  int conversions = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') continue;
    // "%%" is a literal percent sign; both characters are skipped so that the second cannot start
    // a conversion.
    if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
      ++i;
      continue;
    }
    size_t j = i + 1;
    std::string spec = "%";
    if (j < pattern.size() && pattern[j] == '0') spec += pattern[j++];
    size_t digits = 0;
    // After an optional 0, at most two width digits are taken. A third one fails the test for 'd'
    // below, so %100d is refused.
    while (j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j])) && digits < 2) {
      spec += pattern[j++];
      ++digits;
    }
    // Any other use of % rejects the whole name. The format later goes to snprintf with a single
    // int, so nothing but a %d form may get through.
    if (j >= pattern.size() || pattern[j] != 'd') return false;
    spec += 'd';
    *start = i;
    *length = j + 1 - i;
    *format = spec;
    ++conversions;
    i = j;
  }
  // With two conversions the outputs describe the last one, so they count only when this returns
  // true.
  return conversions == 1;
}

// Gives the text around the conversion its literal form: "50%%_" becomes "50%_".
std::string unescapePercent(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    out += s[i];
    if (s[i] == '%' && i + 1 < s.size() && s[i + 1] == '%') ++i;
  }
  return out;
}

// Natural order: runs of digits compare as numbers.
bool naturalLess(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const bool da = std::isdigit(static_cast<unsigned char>(a[i]));
    const bool db = std::isdigit(static_cast<unsigned char>(b[j]));
    if (da && db) {
      size_t ei = i, ej = j;
      while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
      while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
      // Leading zeros go but the last digit stays, so "007" compares as "7" and "000" as "0".
      size_t si = i, sj = j;
      while (si + 1 < ei && a[si] == '0') ++si;
      while (sj + 1 < ej && b[sj] == '0') ++sj;
      const std::string na = a.substr(si, ei - si), nb = b.substr(sj, ej - sj);
      // Without leading zeros the longer run is the larger number, and equal lengths compare as
      // text. "frame9" thus sorts before "frame10", and long runs cannot overflow an integer.
      if (na.size() != nb.size()) return na.size() < nb.size();
      if (na != nb) return na < nb;
      i = ei;
      j = ej;
    } else {
      if (a[i] != b[j]) return a[i] < b[j];
      ++i;
      ++j;
    }
  }
  // One name is used up here and the one with less left sorts first. "img1" and "img01" tie.
  return a.size() - i < b.size() - j;
}

bool isFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool isNumberPattern(const std::string& path) {
  size_t start = 0, length = 0;
  std::string format;
  return findConversion(path, &start, &length, &format);
}

// For "out_%04d.png" and 7, the conversion starts at 4 and is 4 long, which gives "out_0007.png".
// `where` is only the place named in the error.
std::string formatNumbered(const std::string& pattern, int number, const std::string& where) {
  size_t start = 0, length = 0;
  std::string format;
  if (!findConversion(pattern, &start, &length, &format))
    throw RenderError("a numbered name wants exactly one %d (e.g. frame_%04d.png)", where);
  char digits[48];
  std::snprintf(digits, sizeof digits, format.c_str(), number);
  return unescapePercent(pattern.substr(0, start)) + digits +
         unescapePercent(pattern.substr(start + length));
}

std::vector<std::string> listPictures(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) throw RenderError(withErrno("cannot read input folder", errno), folder);
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    // Besides "." and "..", this skips unfinished outputs, whose temporary names start with a dot.
    if (name.empty() || name[0] == '.') continue;
    if (isStillExtension(extensionOf(name))) names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end(), naturalLess);
  std::vector<std::string> paths;
  const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  // stat follows links, so a link to a picture counts, while a folder named "x.png" is dropped.
  for (const std::string& n : names)
    if (isFile(prefix + n)) paths.push_back(prefix + n);
  if (paths.empty()) throw RenderError("no pictures (png, jpg, ...) in the input folder", folder);
  return paths;
}

// The sequence starts at the lowest number found from 0 to 9999 and ends at the first gap: files
// 3, 4 and 6 give 3 and 4.
std::vector<std::string> listNumbered(const std::string& pattern) {
  int first = -1;
  for (int n = 0; n <= 9999 && first < 0; ++n)
    if (isFile(formatNumbered(pattern, n, pattern))) first = n;
  if (first < 0) throw RenderError("no files match the numbered input", pattern);
  std::vector<std::string> paths;
  for (int n = first;; ++n) {
    const std::string path = formatNumbered(pattern, n, pattern);
    if (!isFile(path)) break;
    paths.push_back(path);
  }
  return paths;
}

// Device and inode identify the file, so links and other spellings of a path match. If either path
// cannot be read by stat, the answer is false.
bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// The temporary file sits in the folder of the final one, because rename cannot cross file
// systems. For process 412, "clips/out.png" gives "clips/.out.png.part-412".
std::string temporaryNameFor(const std::string& finalPath) {
  const size_t slash = finalPath.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "" : finalPath.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
  return dir + "." + base + ".part-" + std::to_string(static_cast<long>(::getpid()));
}

OutputFile::OutputFile(std::string finalPath) : final_(std::move(finalPath)) {
  struct stat st;
  std::string target = final_;
  if (::stat(final_.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) throw RenderError("the output is a folder", final_);
    if (!S_ISREG(st.st_mode)) {
      // A device or a pipe: nothing to rename, and nothing partial to hide.
      direct_ = true;
      write_ = final_;
      return;
    }
    // A link to a file: the file is replaced, not the link.
    struct stat lst;
    if (::lstat(final_.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
      char* real = ::realpath(final_.c_str(), nullptr);
      if (real) {
        target = real;
        std::free(real);
      }
    }
  }
  renameTo_ = target;
  write_ = temporaryNameFor(target);
  // Creating the file at once makes an unwritable folder fail here, not after the rendering is
  // done.
  const int fd = ::open(write_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw RenderError(withErrno("cannot write the output", errno), final_);
  ::close(fd);
}

// The moved-from object is marked done, so its destructor does not remove the file the new object
// now owns.
OutputFile::OutputFile(OutputFile&& other) noexcept
    : final_(std::move(other.final_)),
      write_(std::move(other.write_)),
      renameTo_(std::move(other.renameTo_)),
      direct_(other.direct_),
      done_(std::exchange(other.done_, true)) {}

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() {
  if (done_) return;
  done_ = true;
  if (!direct_) ::unlink(write_.c_str());
}

// The file must be fully written and closed by now. Until the rename, an existing regular output
// keeps its old content.
void OutputFile::commit() {
  if (done_) return;
  if (!direct_ && ::rename(write_.c_str(), renameTo_.c_str()) != 0) {
    // discard() calls unlink, which may change errno, so the reason is saved first.
    const int err = errno;
    discard();
    throw RenderError(withErrno("cannot move the finished output into place", err), final_);
  }
  done_ = true;
}

namespace {

struct PngWriter {
  FILE* file = nullptr;
  int error = 0;
};

// The encoder's callback cannot return a failure, so the first error is kept in the writer and
// later chunks are dropped.
void pngChunk(void* context, void* data, int size) {
  auto* w = static_cast<PngWriter*>(context);
  if (w->error || size <= 0) return;
  if (std::fwrite(data, 1, static_cast<size_t>(size), w->file) != static_cast<size_t>(size))
    w->error = errno ? errno : EIO;
}

}  // namespace

void writePngFile(const std::string& path, const ffhost::Image& straight,
                  const std::string& shownPath) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) throw RenderError(withErrno("cannot write the output", errno), shownPath);
  PngWriter writer;
  writer.file = file;
  // Cleared so that an old errno is not reported as the cause; a failure that sets none becomes
  // EIO.
  errno = 0;
  const int encoded = stbi_write_png_to_func(pngChunk, &writer, straight.width, straight.height, 4,
                                             straight.pixels.data(), straight.width * 4);
  if (!writer.error && std::fflush(file) != 0) writer.error = errno ? errno : EIO;
  if (!writer.error) {
    struct stat st;
    // Data on the disk before the rename makes it visible under its final name.
    if (::fstat(::fileno(file), &st) == 0 && S_ISREG(st.st_mode) && ::fsync(::fileno(file)) != 0)
      writer.error = errno;
  }
  // Closing comes before either throw, so the handle is released on failure too, and an earlier
  // error is not replaced.
  if (std::fclose(file) != 0 && !writer.error) writer.error = errno ? errno : EIO;
  if (writer.error) throw RenderError(withErrno("cannot write the output", writer.error), shownPath);
  if (!encoded) throw RenderError("cannot encode the PNG", shownPath);
}

}  // namespace zvr
