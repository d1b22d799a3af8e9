// One owner for every kind of handle: it closes the handle it holds exactly once, when it
// is reset or goes away. It moves and never copies, since a copy would close twice.
#pragma once

namespace platform {

// `Close` frees one handle of type `Handle`; its result, if any, is ignored. The empty
// value is `Empty`, the type's zero (null) unless named, as -1 is for a POSIX file
// descriptor; a call whose failure value is another one, such as CreateFile's
// INVALID_HANDLE_VALUE, is checked where it is made.
template <typename Handle, auto Close, Handle Empty = Handle{}>
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(Handle handle) : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  // Safe on itself too: the handle is released before reset looks at it.
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  Handle get() const { return handle_; }
  explicit operator bool() const { return handle_ != Empty; }

  // Closes the handle held, if any, and holds `handle` instead.
  void reset(Handle handle = Empty) {
    const Handle previous = handle_;
    handle_ = handle;
    if (previous != Empty) Close(previous);
  }
  // Gives the handle up without closing it.
  Handle release() {
    const Handle handle = handle_;
    handle_ = Empty;
    return handle;
  }
  // Closes the handle held and gives the place of the empty one, for a call that returns a
  // new handle through a pointer.
  Handle* put() {
    reset();
    return &handle_;
  }

 private:
  Handle handle_ = Empty;
};

}  // namespace platform
