#pragma once

#include <string>
#include <utility>
#include <variant>

namespace vorn::platform {

/// A value, or the error that kept it from being made: the system's text by default, or an
/// error kept as a value (such as `SystemError`) until a reply needs its text.
template <class T, class E = std::string>
class Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  static Result failure(E error) { return Result(std::in_place_index<1>, std::move(error)); }

  explicit operator bool() const { return state_.index() == 0; }
  T& operator*() { return std::get<0>(state_); }
  const T& operator*() const { return std::get<0>(state_); }
  T* operator->() { return &std::get<0>(state_); }
  const T* operator->() const { return &std::get<0>(state_); }
  /// The error; only for a failed result.
  const E& error() const { return std::get<1>(state_); }

 private:
  template <std::size_t I, class V>
  Result(std::in_place_index_t<I> index, V&& v) : state_(index, std::forward<V>(v)) {}
  std::variant<T, E> state_;
};

/// The system's description of an errno value, such as "No such file or directory".
std::string errorText(int error);

}  // namespace vorn::platform
