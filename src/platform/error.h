#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace mirvo {

// The one error type of the program, from the platform up. A failure that
// ends what a command does is thrown as an Error, because it arises deep in
// loops (a full disk under the value file's writer, a singular matrix on a
// worker thread) that cannot handle it and must unwind through them; where
// the caller decides what to do with a failure (skip a job, refuse a file),
// the function gives Status or Expected<T> holding the same Error. Its text
// lives here; what a front end makes of it (the exit code, where the line
// goes) is decided once, in the app's ExitReport, and by the bindings.
enum class ErrorKind : std::uint8_t {
  RunTime,  // a run-time error of the program: "RUN TIME ERROR <number>: ..."
  Refused,  // outside input the program cannot act on: a job that cannot run, a bad argument
  Damaged,  // a file of the program's own that does not hold what it should
};

// Run-time error numbers: the program ends with the number as its exit
// code. File failures name the file, the operation and the system's reason.
inline constexpr int FileOpenError = 2;         // a file cannot be opened for reading
inline constexpr int FileCreateError = 5;       // a file cannot be created
inline constexpr int SingularMatrixError = 20;  // a matrix of a repetition cannot be inverted
inline constexpr int FileReadError = 100;       // reading a file fails
inline constexpr int FileWriteError = 101;      // writing or closing a file fails
inline constexpr int EigenvalueError = 101;     // the eigenvalue procedure does not converge
inline constexpr int FileNumberError = 106;     // a number in a file cannot be read
inline constexpr int OutOfMemoryError = 203;    // the memory for a job cannot be had

class Error : public std::exception {
 public:
  Error(ErrorKind kind, std::string message, int number = 0)
      : kind_(kind), number_(number), message_(std::move(message)) {}

  // A run-time error: "RUN TIME ERROR 101: cannot write the file "X": No space left on device".
  static Error RunTime(int number, std::string message) { return {ErrorKind::RunTime, std::move(message), number}; }
  // A file's run-time error: the operation, the file's name and, when there
  // is one, the system's reason.
  static Error File(int number, std::string_view operation, const std::string& fileName, const std::string& reason);
  static Error Refused(std::string message) { return {ErrorKind::Refused, std::move(message)}; }
  static Error Damaged(std::string message) { return {ErrorKind::Damaged, std::move(message)}; }

  ErrorKind Kind() const { return kind_; }
  // The run-time error number; 0 for the other kinds.
  int Number() const { return number_; }
  // What went wrong, without the run-time error's number.
  const std::string& Message() const { return message_; }
  // The error in one line: "RUN TIME ERROR <number>: <message>" for a
  // run-time error, the message alone otherwise.
  std::string Text() const;
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  ErrorKind kind_;
  int number_;
  std::string message_;
};

// Success, or the Error that kept a step from being done.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Error error) : error_(std::in_place, std::move(error)) {}  // implicit: `return Error::Refused(...);`
  static Status Ok() { return {}; }

  bool IsOk() const { return !error_.has_value(); }
  explicit operator bool() const { return IsOk(); }
  // The error; only when not IsOk.
  const Error& Failure() const { return *error_; }
  // For a caller that cannot go on without the step: throws the error.
  void OrThrow() const {
    if (error_) throw *error_;
  }

 private:
  std::optional<Error> error_;
};

// A value, or the Error that kept it from being made.
template <class T>
class [[nodiscard]] Expected {
 public:
  Expected(T value) : state_(std::move(value)) {}
  Expected(Error error) : state_(std::move(error)) {}

  bool HasValue() const { return state_.index() == 0; }
  explicit operator bool() const { return HasValue(); }
  // The value; only when HasValue.
  T& operator*() { return std::get<0>(state_); }
  const T& operator*() const { return std::get<0>(state_); }
  T* operator->() { return &std::get<0>(state_); }
  const T* operator->() const { return &std::get<0>(state_); }
  // The error; only when not HasValue.
  const Error& Failure() const { return std::get<1>(state_); }
  // The value, or the error thrown.
  T& OrThrow() {
    if (!HasValue()) throw Failure();
    return **this;
  }

 private:
  std::variant<T, Error> state_;
};

}  // namespace mirvo
