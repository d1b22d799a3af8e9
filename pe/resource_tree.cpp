#include "resource_tree.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "byte_view.h"
#include "pe_error.h"

namespace pe {
namespace {

constexpr std::uint32_t kHighBit = 0x80000000;
constexpr std::size_t kDirectorySize = 16;
constexpr std::size_t kEntrySize = 8;
constexpr std::size_t kDataEntrySize = 16;
// Far more than any launcher holds; a tree that claims more shares its tables on purpose.
constexpr std::size_t kMostLeaves = 4096;
constexpr std::size_t kMostEntries = 4 * kMostLeaves;
constexpr std::size_t kMostBytes = 64 * 1024 * 1024;

class TreeReader {
 public:
  TreeReader(std::string_view section, std::uint32_t rva) : section_(section), rva_(rva) {}

  ResourceTree ReadTypes() {
    ResourceTree tree;
    for (const auto& [id, offset] : ReadDirectory(0, true)) {
      ResourceType type{id, {}};
      for (const auto& [name_id, name_offset] : ReadDirectory(offset, true)) {
        ResourceName name{name_id, {}};
        for (const auto& [language, leaf_offset] : ReadDirectory(name_offset, false)) {
          if (!language.name.empty()) Fail("its resources name a language by text");
          name.languages.push_back(ReadLeaf(language.id, leaf_offset));
        }
        type.names.push_back(std::move(name));
      }
      tree.push_back(std::move(type));
    }
    return tree;
  }

 private:
  template <Field T = std::uint32_t>
  std::uint32_t At(std::uint64_t offset) const {
    return Need<T>(section_, static_cast<std::int64_t>(offset),
                   "its resource tables run past the end of the resource section");
  }

  // The entries of the table at `offset`: each an id and the offset it points to, which
  // is a further table when `tables` and a leaf otherwise.
  std::vector<std::pair<ResourceId, std::uint32_t>> ReadDirectory(std::uint32_t offset, bool tables) {
    const std::uint32_t count = At<std::uint16_t>(offset + 12) + At<std::uint16_t>(offset + 14);
    entries_ += count;
    if (entries_ > kMostEntries) Fail("its resource tree claims more resources than it holds");
    std::vector<std::pair<ResourceId, std::uint32_t>> entries;
    for (std::uint32_t index = 0; index < count; ++index) {
      const std::uint64_t entry = std::uint64_t{offset} + kDirectorySize + kEntrySize * index;
      const std::uint32_t name = At(entry);
      const std::uint32_t target = At(entry + 4);
      if (((target & kHighBit) != 0) != tables) Fail("its resource tree is not three levels deep");
      entries.emplace_back(ReadId(name), target & ~kHighBit);
    }
    return entries;
  }

  ResourceId ReadId(std::uint32_t field) const {
    if ((field & kHighBit) == 0) {
      if (field > 0xFFFF) Fail("its resources hold an id above 65535");
      return {static_cast<std::uint16_t>(field), {}};
    }
    const std::uint32_t offset = field & ~kHighBit;
    const std::uint32_t length = At<std::uint16_t>(offset);
    ResourceId id;
    for (std::uint32_t index = 0; index < length; ++index) {
      id.name += static_cast<char16_t>(At<std::uint16_t>(std::uint64_t{offset} + 2 + 2 * index));
    }
    if (id.name.empty()) Fail("its resources hold an empty name");
    return id;
  }

  ResourceLanguage ReadLeaf(std::uint16_t language, std::uint32_t offset) {
    const std::uint32_t rva = At(offset);
    const std::uint32_t size = At(std::uint64_t{offset} + 4);
    const std::uint32_t code_page = At(std::uint64_t{offset} + 8);
    if (rva < rva_ || std::uint64_t{rva - rva_} + size > section_.size()) {
      Fail("a resource's data lies outside the resource section");
    }
    leaves_ += 1;
    bytes_ += size;
    if (leaves_ > kMostLeaves || bytes_ > kMostBytes) Fail("its resource tree claims more resources than it holds");
    return {language, code_page, std::string(section_.substr(rva - rva_, size))};
  }

  std::string_view section_;
  std::uint32_t rva_;
  std::size_t entries_ = 0;
  std::size_t leaves_ = 0;
  std::size_t bytes_ = 0;
};

std::uint16_t NamedCount(const auto& entries, auto id_of) {
  return static_cast<std::uint16_t>(
      std::count_if(entries.begin(), entries.end(), [&](const auto& entry) { return !id_of(entry).name.empty(); }));
}

class TreeWriter {
 public:
  TreeWriter(ResourceTree tree, std::uint32_t rva) : tree_(std::move(tree)), rva_(rva) { Sort(); }

  std::string Write() {
    // Tables first, breadth first; then the leaves' data entries, the names, the data.
    std::size_t tables = kDirectorySize + kEntrySize * tree_.size();
    std::size_t leaves = 0;
    for (const ResourceType& type : tree_) {
      tables += kDirectorySize + kEntrySize * type.names.size();
      for (const ResourceName& name : type.names) {
        tables += kDirectorySize + kEntrySize * name.languages.size();
        leaves += name.languages.size();
      }
    }
    names_at_ = tables + kDataEntrySize * leaves;
    std::size_t names_size = 0;
    for (const ResourceType& type : tree_) {
      names_size += NameSize(type.type);
      for (const ResourceName& name : type.names) names_size += NameSize(name.name);
    }
    data_at_ = AlignUp(static_cast<std::uint32_t>(names_at_ + names_size), 8);
    out_.assign(data_at_, '\0');
    leaf_at_ = tables;
    next_table_ = 0;

    std::size_t root = Table(tree_.size(), NamedCount(tree_, [](const ResourceType& t) { return t.type; }));
    std::vector<std::size_t> type_tables;
    for (std::size_t index = 0; index < tree_.size(); ++index) {
      const ResourceType& type = tree_[index];
      type_tables.push_back(Table(type.names.size(), NamedCount(type.names, [](const ResourceName& n) { return n.name; })));
      Entry(root, index, type.type, static_cast<std::uint32_t>(type_tables.back()) | kHighBit);
    }
    for (std::size_t index = 0; index < tree_.size(); ++index) {
      const ResourceType& type = tree_[index];
      for (std::size_t name_index = 0; name_index < type.names.size(); ++name_index) {
        const ResourceName& name = type.names[name_index];
        const std::size_t table = Table(name.languages.size(), 0);
        Entry(type_tables[index], name_index, name.name, static_cast<std::uint32_t>(table) | kHighBit);
        for (std::size_t language = 0; language < name.languages.size(); ++language) {
          Entry(table, language, {name.languages[language].language, {}},
                static_cast<std::uint32_t>(Leaf(name.languages[language])));
        }
      }
    }
    return out_;
  }

 private:
  static std::size_t NameSize(const ResourceId& id) { return id.name.empty() ? 0 : 2 + 2 * id.name.size(); }

  void Sort() {
    std::sort(tree_.begin(), tree_.end(),
              [](const ResourceType& a, const ResourceType& b) { return SearchedBefore(a.type, b.type); });
    for (ResourceType& type : tree_) {
      std::sort(type.names.begin(), type.names.end(),
                [](const ResourceName& a, const ResourceName& b) { return SearchedBefore(a.name, b.name); });
      for (ResourceName& name : type.names) {
        std::sort(name.languages.begin(), name.languages.end(),
                  [](const ResourceLanguage& a, const ResourceLanguage& b) { return a.language < b.language; });
      }
    }
  }

  std::size_t Table(std::size_t entries, std::uint16_t named) {
    const std::size_t at = next_table_;
    Put(out_, at + 12, named);
    Put(out_, at + 14, static_cast<std::uint16_t>(entries - named));
    next_table_ += kDirectorySize + kEntrySize * entries;
    return at;
  }

  void Entry(std::size_t table, std::size_t index, const ResourceId& id, std::uint32_t target) {
    const std::size_t entry = table + kDirectorySize + kEntrySize * index;
    Put(out_, entry, id.name.empty() ? std::uint32_t{id.id} : static_cast<std::uint32_t>(Name(id.name)) | kHighBit);
    Put(out_, entry + 4, target);
  }

  std::size_t Name(const std::u16string& name) {
    const std::size_t at = names_at_;
    Put(out_, at, static_cast<std::uint16_t>(name.size()));
    for (std::size_t index = 0; index < name.size(); ++index) Put(out_, at + 2 + 2 * index, std::uint16_t{name[index]});
    names_at_ += 2 + 2 * name.size();
    return at;
  }

  std::size_t Leaf(const ResourceLanguage& leaf) {
    const std::size_t entry = leaf_at_;
    leaf_at_ += kDataEntrySize;
    out_.resize(AlignUp(static_cast<std::uint32_t>(out_.size()), 8), '\0');
    Put(out_, entry, rva_ + static_cast<std::uint32_t>(out_.size()));
    Put(out_, entry + 4, static_cast<std::uint32_t>(leaf.data.size()));
    Put(out_, entry + 8, leaf.code_page);
    out_ += leaf.data;
    return entry;
  }

  ResourceTree tree_;
  std::uint32_t rva_;
  std::string out_;
  std::size_t next_table_ = 0;
  std::size_t leaf_at_ = 0;
  std::size_t names_at_ = 0;
  std::size_t data_at_ = 0;
};

}  // namespace

bool SearchedBefore(const ResourceId& left, const ResourceId& right) {
  if (left.name.empty() != right.name.empty()) return !left.name.empty();
  if (!left.name.empty()) return left.name < right.name;
  return left.id < right.id;
}

ResourceTree ReadResourceTree(std::string_view section, std::uint32_t section_rva) {
  return TreeReader(section, section_rva).ReadTypes();
}

std::string WriteResourceTree(const ResourceTree& tree, std::uint32_t section_rva) {
  return TreeWriter(tree, section_rva).Write();
}

const ResourceType* FindType(const ResourceTree& tree, std::uint16_t type) {
  for (const ResourceType& candidate : tree) {
    if (candidate.type.name.empty() && candidate.type.id == type) return &candidate;
  }
  return nullptr;
}

ResourceType* FindType(ResourceTree& tree, std::uint16_t type) {
  return const_cast<ResourceType*>(FindType(static_cast<const ResourceTree&>(tree), type));
}

}  // namespace pe
