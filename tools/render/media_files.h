#pragma once
// File names and file writing for the render tool: numbered-name patterns,
// picture folders, and output files that never appear under their final name
// until they are complete.
#include <string>
#include <vector>

#include "ffhost/image.h"

namespace zvr {

// Lower-case extension without the dot ("png"); empty when there is none.
std::string extensionOf(const std::string& path);
// Extensions read as still pictures (decoded in-process).
bool isStillExtension(const std::string& ext);

// A printf-style numbered name: exactly one %d conversion, optionally with
// zero padding and a width ("frame_%04d.png"); "%%" stands for "%".
bool isNumberPattern(const std::string& path);
// The name for `number`; throws RenderError (at `where`) for anything but one
// %d conversion.
std::string formatNumbered(const std::string& pattern, int number, const std::string& where);

// Files of `folder` with a still-picture extension, in natural order
// (frame2 before frame10). Throws RenderError when the folder cannot be read
// or holds no pictures.
std::vector<std::string> listPictures(const std::string& folder);
// Existing files of a numbered pattern, from the first number found (0..9999)
// up to the first gap. Throws RenderError when there is none.
std::vector<std::string> listNumbered(const std::string& pattern);

// True when both names reach one existing file: the same path written another
// way (./in.png, in.png), a hard link or a symbolic link.
bool sameFile(const std::string& a, const std::string& b);

// An output written under a temporary name in the final folder and renamed to
// the final name by commit(); destroyed without commit, it removes the
// temporary. Outputs that exist and are not regular files (/dev/null,
// /dev/full, a pipe) are written in place; a link to a file replaces the file
// it points to. The temporary is created at once,
// so an unwritable folder fails before any rendering.
class OutputFile {
 public:
  explicit OutputFile(std::string finalPath);
  ~OutputFile();
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  const std::string& finalPath() const { return final_; }
  const std::string& writePath() const { return write_; }
  bool direct() const { return direct_; }
  // Renames the temporary to the final name; throws RenderError.
  void commit();
  // Removes the temporary now (also done by the destructor).
  void discard();

 private:
  std::string final_;
  std::string write_;
  std::string renameTo_;  // final_, or the file a link at final_ points to
  bool direct_ = false;
  bool done_ = false;
};

// The name the temporary of `finalPath` gets: ".<name>.part-<pid>" beside it.
std::string temporaryNameFor(const std::string& finalPath);

// Writes a PNG with straight alpha to `path`, checking every write (a full
// disk is an error, not a short file). Throws RenderError naming `shownPath`.
void writePngFile(const std::string& path, const ffhost::Image& straight,
                  const std::string& shownPath);

}  // namespace zvr
