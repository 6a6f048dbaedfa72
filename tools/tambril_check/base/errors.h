// The checker's errors, one kind for each party at fault, each message meant for the user as
// it stands. Every layer throws them; nothing below the command line catches them.
#pragma once

#include <stdexcept>
#include <string>

// Bad input: what the input holds or how it ends. The message names what is wrong and, past
// the stream header, the frame it is in.
class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Not one byte where a stream header was expected.
class EmptyInputError : public InputError {
public:
    using InputError::InputError;
};

// An output that could not be written; the message names it and says why. readerGone: a
// stream's reader closed it (a broken pipe), the normal end of a consumer such as head.
class OutputError : public std::runtime_error {
public:
    explicit OutputError(const std::string& message, bool readerGone = false)
        : std::runtime_error(message), readerGone_(readerGone) {}
    bool ReaderGone() const { return readerGone_; }

private:
    bool readerGone_;
};

// Settings that cannot be run, from the command line or from what they meet in the input
// (a matrix the check does not test with, frames selected that the stream lacks).
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
