// Telling a failure for want of file descriptors (EMFILE: this process's
// limit is reached; ENFILE: the system's) from other failures. Such a failure
// passes once other descriptors are closed: the server answers it as busy,
// and start-up names the limit to raise.
#pragma once

#include <boost/system/error_code.hpp>
#include <exception>
#include <optional>

namespace sorvel {

bool is_descriptor_shortage(const boost::system::error_code& error);

// The error code that `failure` carries: a std::system_error's or a
// boost::system::system_error's (asio throws the latter); nullopt for any
// other exception.
std::optional<boost::system::error_code> error_code_of(const std::exception& failure);

}  // namespace sorvel
