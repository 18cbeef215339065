// A value or an error. An error carries a kind that code may branch on and the text the user
// sees; commands answer the text, so rewording a message never changes what the program does.
#pragma once
#include <string>
#include <utility>
#include <variant>

namespace lf {

enum class ErrKind {
  other,          // nothing to decide on: report the text
  cancelled,      // the user cancelled
  superseded,     // a newer request of the same kind replaced this one
  login_refused,  // the server refused the user name or password
  path_rejected,  // the server or the checks refused a path
  exists,         // the target already exists
  not_found,      // the source or target does not exist
  invalid,        // the arguments were refused before anything ran
  too_large,      // input past its size cap
  timeout,        // no answer within the time limit
  io,             // a local read, write or rename failed
  network,        // the peer could not be reached or the connection broke
  refused,        // the server refused the request: asking again cannot help
  resume_refused, // the server refused to resume a transfer where it stopped
  data_connection,  // the control connection works but the transfer's data connection failed
  unverifiable,   // the server will not tell what a safe answer needs (which entries are links)
};

struct Err {
  std::string text;
  ErrKind kind = ErrKind::other;
};

inline Err err(std::string text) { return Err{std::move(text)}; }
inline Err err(ErrKind kind, std::string text) { return Err{std::move(text), kind}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Err e) : v_(std::in_place_index<1>, std::move(e)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const std::string& error() const { return std::get<1>(v_).text; }
  ErrKind kind() const { return ok() ? ErrKind::other : std::get<1>(v_).kind; }
  bool is(ErrKind k) const { return !ok() && std::get<1>(v_).kind == k; }
  // The error as a value, to pass on unchanged (text and kind).
  const Err& err() const { return std::get<1>(v_); }

 private:
  std::variant<T, Err> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Err e) : e_(std::move(e)), ok_(false) {}

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const std::string& error() const { return e_.text; }
  ErrKind kind() const { return e_.kind; }
  bool is(ErrKind k) const { return !ok_ && e_.kind == k; }
  const Err& err() const { return e_; }

 private:
  Err e_;
  bool ok_ = true;
};

using Status = Result<void>;

}  // namespace lf
