// The publisher's icon and version texts, as given on the command line.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "branding.h"

namespace launcher_pack {

struct BrandingOptions {
  std::optional<std::string> icon;
  std::optional<std::string> product_name;
  std::optional<std::string> company;
  std::optional<std::string> description;
  std::optional<std::string> copyright;
  std::optional<std::string> product_version;
  std::optional<std::string> file_version;
};

// Reads the icon file, and takes each text and version number, which must be as main.cpp
// checks them; throws a ToolError naming what is wrong with the icon.
pe::Branding LoadBranding(const BrandingOptions& options);

// `bytes`, the launcher at `path`, with `branding` written into its resources; throws a
// ToolError naming the file when it cannot be branded.
std::string BrandBytes(const std::filesystem::path& path, const std::string& bytes, const pe::Branding& branding);

// Writes `launcher` branded to `output`.
void WriteBranded(const std::filesystem::path& launcher, const std::filesystem::path& output, const pe::Branding& branding);

}  // namespace launcher_pack
