/*
 * Turns the branding options into a pe::Branding and writes that into a launcher's bytes.
 * LoadBranding converts the texts and numbers and reads the icon; BrandBytes applies the result to
 * an image already in memory; WriteBranded reads a launcher, checks it, passes it through
 * BrandBytes and writes the output. A pe::PeError from reading the icon or branding the image
 * becomes a refusal that names the file.
 */
#include "branding_options.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>

#include "files.h"
#include "table_report.h"
#include "pe_facts.h"
#include "pe_error.h"
#include "shown_name.h"
#include "tool_error.h"
#include "utf8.h"

namespace launcher_pack {
namespace {

// More than any real icon file; an .ico is read whole.
constexpr std::int64_t kLargestIcon = 16 * 1024 * 1024;

// main.cpp lets through only texts that are valid UTF-8, not empty, and version numbers
// that parse: what is not is a fault of the tool's own.
std::optional<std::u16string> Text(const std::optional<std::string>& text, const char* option) {
  if (!text) return std::nullopt;
  std::optional<std::u16string> units = Utf16FromUtf8(*text);
  // An option that was not given has already returned above, so an empty text here was given as
  // such, and it fails even if it converts. A std::logic_error keeps this apart from the refusals
  // meant for the user.
  if (text->empty() || !units) throw std::logic_error(std::string(option) + " was not checked");
  return units;
}

std::optional<pe::VersionNumber> Number(const std::optional<std::string>& text, const char* option) {
  if (!text) return std::nullopt;
  const std::optional<pe::VersionNumber> number = pe::ParseVersionNumber(*text);
  if (!number) throw std::logic_error(std::string(option) + " was not checked");
  return number;
}

}  // namespace

pe::Branding LoadBranding(const BrandingOptions& options) {
  pe::Branding branding;
  branding.texts.product_name = Text(options.product_name, "--product-name");
  branding.texts.company = Text(options.company, "--company");
  branding.texts.description = Text(options.description, "--description");
  branding.texts.copyright = Text(options.copyright, "--copyright");
  branding.texts.product_version = Number(options.product_version, "--product-version");
  branding.texts.file_version = Number(options.file_version, "--file-version");
  if (options.icon) {
    const fs::path path = PathFromUtf8(*options.icon);
    const std::string bytes = ReadWholeFile(path, kLargestIcon, ShownPath(path) + " is too large for an icon file.");
    // Only the parsing is inside the try: a failure to read the file keeps its own message.
    try {
      branding.icon = pe::ReadIconFile(bytes);
    } catch (const pe::PeError& error) {
      Refuse(ShownPath(path) + " is not an icon the launcher can carry: " + error.what() + ".");
    }
  }
  return branding;
}

std::string BrandBytes(const fs::path& path, const std::string& bytes, const pe::Branding& branding) {
  // With nothing to brand, the bytes come back unchanged and are not parsed at all.
  if (branding.empty()) return bytes;
  try {
    return pe::BrandImage(bytes, branding);
  } catch (const pe::PeError& error) {
    Refuse(ShownPath(path) + " cannot be branded: " + error.what() + ".");
  }
}

void WriteBranded(const fs::path& launcher, const fs::path& output, const pe::Branding& branding) {
  const std::string bytes = ReadWholeFile(launcher, std::numeric_limits<std::int64_t>::max(), "");
  // This check comes before the write, so a file refused here leaves the output untouched.
  RefuseUnlessLauncher(launcher, pe::ReadPeFacts(bytes, static_cast<std::int64_t>(bytes.size())));
  WriteFileAtomically(output, BrandBytes(launcher, bytes, branding));
}

}  // namespace launcher_pack
