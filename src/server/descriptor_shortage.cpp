/*
 * Tells the two errno conditions for running out of file descriptors, and takes the error code out
 * of a thrown exception, so that failures thrown by asio or the standard library go through the
 * same check.
 */
#include "server/descriptor_shortage.hpp"

#include <boost/system/system_error.hpp>
#include <system_error>

namespace sorvel {

bool is_descriptor_shortage(const boost::system::error_code& error) {
  // Comparing with errc values matches by meaning, so codes of the generic or the system category
  // both count.
  return error == boost::system::errc::too_many_files_open ||
         error == boost::system::errc::too_many_files_open_in_system;
}

std::optional<boost::system::error_code> error_code_of(const std::exception& failure) {
  if (const auto* boost_error = dynamic_cast<const boost::system::system_error*>(&failure)) return boost_error->code();
  if (const auto* std_error = dynamic_cast<const std::system_error*>(&failure)) {
    const std::error_code& code = std_error->code();
    // errno values keep their meaning in Boost's categories of the same name.
    if (code.category() == std::generic_category())
      return boost::system::error_code(code.value(), boost::system::generic_category());
    if (code.category() == std::system_category())
      return boost::system::error_code(code.value(), boost::system::system_category());
    return boost::system::error_code(code);
  }
  return std::nullopt;
}

}  // namespace sorvel
