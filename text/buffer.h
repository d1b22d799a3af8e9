// The launcher's own growable strings and arrays. They never throw: when memory runs out
// they call the out-of-memory handler, which the launcher sets to its report and exit, so
// no part of the C++ library's exception machinery is needed on the launcher's path.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace text {

using OutOfMemoryHandler = void (*)();

// Installs what runs when an allocation fails; by default the process aborts.
void SetOutOfMemoryHandler(OutOfMemoryHandler handler);
[[noreturn]] void OutOfMemory();

// A contiguous run of trivially copyable values, always followed by one value-initialised
// element, so that a buffer of characters is also a NUL-terminated string.
template <typename T>
class Buffer {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  using View = std::basic_string_view<T>;

  Buffer() = default;
  Buffer(const T* values, std::size_t count) { Append(values, count); }
  // Anything that reads as a view of the same characters (a literal, a view, a string of
  // the tests) converts to a copy of its own.
  template <typename Source>
    requires(std::is_convertible_v<const Source&, View> && !std::is_same_v<Source, Buffer>)
  Buffer(const Source& source) {  // NOLINT: implicit on purpose
    const View view(source);
    Append(view.data(), view.size());
  }
  Buffer(const Buffer& other) { Append(other.data_, other.size_); }
  Buffer(Buffer&& other) noexcept : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
  }
  Buffer& operator=(const Buffer& other) {
    if (this != &other) {
      size_ = 0;
      Append(other.data_, other.size_);
    }
    return *this;
  }
  Buffer& operator=(Buffer&& other) noexcept {
    if (this != &other) {
      std::free(data_);
      data_ = other.data_;
      size_ = other.size_;
      capacity_ = other.capacity_;
      other.data_ = nullptr;
      other.size_ = other.capacity_ = 0;
    }
    return *this;
  }
  ~Buffer() { std::free(data_); }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* data() { return data_ != nullptr ? data_ : Terminator(); }
  const T* data() const { return data_ != nullptr ? data_ : Terminator(); }
  const T* c_str() const { return data(); }
  T& operator[](std::size_t index) { return data_[index]; }
  const T& operator[](std::size_t index) const { return data_[index]; }
  T& front() { return data_[0]; }
  T& back() { return data_[size_ - 1]; }
  const T& front() const { return data_[0]; }
  const T& back() const { return data_[size_ - 1]; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size_; }
  View view() const { return View(data(), size_); }
  operator View() const { return view(); }  // NOLINT: a buffer reads as its view

  void Append(const T* values, std::size_t count) {
    // Values from this very buffer move with it when it grows.
    const bool own = data_ != nullptr && values >= data_ && values <= data_ + size_;
    const std::size_t own_offset = own ? static_cast<std::size_t>(values - data_) : 0;
    Reserve(size_ + count);
    if (own) values = data_ + own_offset;
    if (count > 0) std::memcpy(data_ + size_, values, count * sizeof(T));
    size_ += count;
    data_[size_] = T{};
  }
  void Append(View view) { Append(view.data(), view.size()); }
  void Append(T value) { Append(&value, 1); }
  Buffer& operator+=(View view) {
    Append(view);
    return *this;
  }
  Buffer& operator+=(T value) {
    Append(value);
    return *this;
  }
  void pop_back() { data_[--size_] = T{}; }
  // Grows with value-initialised elements, or shrinks.
  void Resize(std::size_t count) {
    Reserve(count);
    if (count > size_) std::memset(static_cast<void*>(data_ + size_), 0, (count - size_) * sizeof(T));
    size_ = count;
    data_[size_] = T{};
  }

 private:
  static T* Terminator() {
    static T terminator{};
    return &terminator;
  }
  void Reserve(std::size_t count) {
    if (count < capacity_) return;
    if (count >= (static_cast<std::size_t>(-1) / sizeof(T)) / 2) OutOfMemory();
    std::size_t capacity = capacity_ < 16 ? 16 : capacity_;
    while (capacity <= count) capacity *= 2;
    void* grown = std::realloc(data_, capacity * sizeof(T));
    if (grown == nullptr) OutOfMemory();
    data_ = static_cast<T*>(grown);
    capacity_ = capacity;
  }

  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;  // in elements, the terminator's place included
};

using Text = Buffer<char>;
using WideText = Buffer<wchar_t>;

template <typename T>
Buffer<T> operator+(std::basic_string_view<T> left, std::basic_string_view<T> right) {
  Buffer<T> joined(left.data(), left.size());
  joined.Append(right);
  return joined;
}
inline Text operator+(const Text& left, std::string_view right) { return left.view() + right; }
inline Text operator+(std::string_view left, const Text& right) { return left + right.view(); }
inline WideText operator+(const WideText& left, std::wstring_view right) { return left.view() + right; }
inline WideText operator+(std::wstring_view left, const WideText& right) { return left + right.view(); }

inline bool operator==(const Text& left, std::string_view right) { return left.view() == right; }
inline bool operator==(const WideText& left, std::wstring_view right) { return left.view() == right; }

// The part of `view` from `position` on; empty when `position` lies past its end. Unlike
// substr, this never throws.
template <typename Char>
std::basic_string_view<Char> Tail(std::basic_string_view<Char> view, std::size_t position) {
  return position >= view.size() ? std::basic_string_view<Char>() : std::basic_string_view<Char>(view.data() + position, view.size() - position);
}
// The first `count` characters of `view`, or all of it.
template <typename Char>
std::basic_string_view<Char> Head(std::basic_string_view<Char> view, std::size_t count) {
  return std::basic_string_view<Char>(view.data(), count < view.size() ? count : view.size());
}

}  // namespace text
