// Writing what quixrender made: a file appears whole or not at all (a
// temporary file beside it, renamed into place), and every failure, standard
// output's included, is a DOS error number.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// 0, or the DOS number of the failure.
int WriteOutputFile(const std::string& path, std::string_view bytes);
int WriteToDescriptor(int fd, std::string_view bytes);

}  // namespace qv
