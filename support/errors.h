// The program's exception family. Every error the program raises itself
// derives from Exception; its message is UTF-8 text meant for the user.
#pragma once

#include <stdexcept>
#include <string>

class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A typed text that is not a valid number.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// A file that cannot be opened or read.
class EInOutError : public Exception {
public:
    using Exception::Exception;
};

// A settings file that cannot be written.
class EIniFileError : public Exception {
public:
    using Exception::Exception;
};

// Replaces the first "%s" of a message pattern by a text.
std::string FormatMessage(const std::string &pattern, const std::string &text);
